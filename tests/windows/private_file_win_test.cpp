// client.conf and the debug log on Windows: the 384-byte record, replacement
// through a temporary file, and access for the current user alone.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include "core/debug_log.h"
#include "linux/config.h"
#include "linux/private_file.h"
#include "tests/windows/win_temp_dir.h"
#include "windows/windows_error.h"
#include "core/owner_only_security.h"

namespace {

// Reads the whole file as raw bytes through a binary stream, so CR LF pairs come back as two
// bytes; a file that cannot be opened gives an empty vector.
std::vector<unsigned char> readAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Truncates and writes in binary mode, so a 0x0A byte is never widened to CR LF and an old longer
// file keeps none of its tail.
void writeAll(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Each key field gets its own run of byte values, so a field written at the wrong offset or
// swapped with another shows up in a byte comparison; the value-initialised record leaves the
// unused address bytes zero.
Config sampleConfig() {
    Config config{};
    std::strcpy(config.serverAddress, "192.0.2.10");
    for (int i = 0; i < 32; ++i) config.serverKey[i] = static_cast<unsigned char>(0x10 + i);
    for (int i = 0; i < 32; ++i) config.publicKey[i] = static_cast<unsigned char>(0x80 + i);
    for (int i = 0; i < 64; ++i) config.secretKey[i] = static_cast<unsigned char>(0xC0 + i);
    return config;
}

// The record's bytes exactly as they sit in memory, which is what the tests expect saveConfig to
// write and loadConfig to restore.
std::vector<unsigned char> bytesOf(const Config& config) {
    const auto* p = reinterpret_cast<const unsigned char*>(&config);
    return std::vector<unsigned char>(p, p + sizeof config);
}

// The file's access list, as "who may do what": one entry per ACE.
struct AccessEntry {
    // The raw ACE type, kept for every entry so callers can skip anything that is not an allowed
    // entry.
    BYTE type;
    // Filled only for allowed and denied entries; any other type keeps zero and an empty SID.
    ACCESS_MASK mask;
    std::wstring sid;
};
struct FileAccess {
    // False when the security information could not be fetched, in which case nothing else was
    // filled in.
    bool read = false;
    // Set when the list is marked protected, meaning entries from the parent folder are not
    // inherited into it.
    bool isProtected = false;
    std::vector<AccessEntry> entries;
};

// Fetches only the DACL; the returned list points into the descriptor, so only the descriptor is
// freed at the end. A null list still counts as read and yields no entries.
FileAccess accessOf(const std::wstring& path) {
    FileAccess result;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return result;
    result.read = true;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    result.isProtected = (control & SE_DACL_PROTECTED) != 0;
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) continue;
        const auto* header = static_cast<ACE_HEADER*>(ace);
        AccessEntry entry{header->AceType, 0, L""};
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE) {
            // Allowed and denied entries share the same layout, so the allowed struct reads the
            // mask and SID of both.
            const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
            entry.mask = allowed->Mask;
            LPWSTR sidText = nullptr;
            // The SID starts at SidStart inside the ACE; the cast drops const only because the
            // conversion takes a non-const SID pointer.
            if (ConvertSidToStringSidW(const_cast<DWORD*>(&allowed->SidStart), &sidText)) {
                entry.sid = sidText;
                LocalFree(sidText);
            }
        }
        result.entries.push_back(entry);
    }
    LocalFree(descriptor);
    return result;
}

// Wine keeps no access lists on disk: it turns the one a file is created
// with into Unix mode bits and reads back a list made from those bits,
// always with an entry for SYSTEM. Windows reads back what was written.
bool underWine() {
    // Detects Wine by looking for an export that only its ntdll provides.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

constexpr const wchar_t* localSystemSid = L"S-1-5-18";

// On Windows the list must be protected and hold exactly one entry; under Wine the count is not
// checked and an extra SYSTEM entry is tolerated. Denied entries are ignored, and the test fails
// if no allowed entry for the current user carries every FILE_ALL_ACCESS bit.
void expectOwnerOnly(const std::wstring& path) {
    DWORD error = 0;
    const std::wstring me = currentUserSid(error);
    ASSERT_FALSE(me.empty()) << error;
    const FileAccess access = accessOf(path);
    ASSERT_TRUE(access.read);
    if (!underWine()) {
        EXPECT_TRUE(access.isProtected) << "entries inherited from the folder would widen access";
        ASSERT_EQ(access.entries.size(), 1u);
    }
    bool userHasFullAccess = false;
    for (const AccessEntry& entry : access.entries) {
        if (entry.type != ACCESS_ALLOWED_ACE_TYPE) continue;
        if (entry.sid == me) {
            userHasFullAccess = (entry.mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS;
        } else {
            EXPECT_TRUE(underWine() && entry.sid == localSystemSid)
                << "access granted to " << std::string(entry.sid.begin(), entry.sid.end());
        }
    }
    EXPECT_TRUE(userHasFullAccess);
}

// Every test works in its own temporary folder; dir is declared first so it exists before path and
// wpath are built from it, and both name the same file.
class ConfigFileWin : public testing::Test {
protected:
    WinTempDir dir;
    std::string path = dir.file("client.conf");
    std::wstring wpath = dir.wfile(L"client.conf");
};

TEST_F(ConfigFileWin, SavedRecordIs384BytesAndLoadsBack) {
    const Config saved = sampleConfig();
    std::string error;
    ASSERT_TRUE(saveConfig(saved, error, path.c_str())) << error;
    EXPECT_EQ(readAll(path), bytesOf(saved));

    Config loaded{};
    ASSERT_TRUE(loadConfig(loaded, path.c_str()));
    EXPECT_EQ(bytesOf(loaded), bytesOf(saved));
    // Listing the folder catches a temporary file left behind by the replace step.
    EXPECT_EQ(dir.names(), std::vector<std::wstring>{L"client.conf"}) << "no temporary file is left";
}

TEST_F(ConfigFileWin, SaveReplacesAnExistingLongerFile) {
    // 1000 bytes of filler are longer than the record, so a save that overwrote in place without
    // truncating would leave extra bytes and fail the comparison.
    writeAll(path, std::vector<unsigned char>(1000, 0xEE));
    const Config saved = sampleConfig();
    std::string error;
    ASSERT_TRUE(saveConfig(saved, error, path.c_str())) << error;
    EXPECT_EQ(readAll(path), bytesOf(saved));
    EXPECT_EQ(dir.names(), std::vector<std::wstring>{L"client.conf"});

    // And again over its own earlier record.
    Config second = saved;
    // Flipping the last secret byte makes the second record differ from the first, so a save that
    // silently kept the old file would be caught.
    second.secretKey[63] ^= 0xFF;
    ASSERT_TRUE(saveConfig(second, error, path.c_str())) << error;
    EXPECT_EQ(readAll(path), bytesOf(second));
}

TEST_F(ConfigFileWin, SavedFileGrantsTheCurrentUserAlone) {
    std::string error;
    ASSERT_TRUE(saveConfig(sampleConfig(), error, path.c_str())) << error;
    expectOwnerOnly(wpath);
}

TEST_F(ConfigFileWin, ReplacedFileLosesTheWiderAccessOfTheOldOne) {
    // An old file that everybody may read.
    SECURITY_ATTRIBUTES open{sizeof open, nullptr, FALSE};
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;WD)", SDDL_REVISION_1,
                                                                     &open.lpSecurityDescriptor, nullptr));
    HANDLE old = CreateFileW(wpath.c_str(), GENERIC_WRITE, 0, &open, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    LocalFree(open.lpSecurityDescriptor);
    ASSERT_NE(old, INVALID_HANDLE_VALUE);
    CloseHandle(old);
    const FileAccess before = accessOf(wpath);
    // Confirms the old file really grants access to everyone, so the owner-only result afterwards
    // proves the replacement dropped that access.
    ASSERT_TRUE(std::any_of(before.entries.begin(), before.entries.end(),
                            [](const AccessEntry& entry) { return entry.sid == L"S-1-1-0"; }))
        << "the old file is open to everyone";

    std::string error;
    ASSERT_TRUE(saveConfig(sampleConfig(), error, path.c_str())) << error;
    expectOwnerOnly(wpath);
}

TEST_F(ConfigFileWin, FailedSaveReportsAndLeavesNothingBehind) {
    std::string error;
    const std::string missing = dir.file("no-such-folder\\client.conf");
    // A missing parent folder must fail with a message, not create anything.
    EXPECT_FALSE(writePrivateFileAtomically(missing.c_str(), "x", 1, error));
    EXPECT_FALSE(error.empty());

    // The name is taken by a folder: it stays, and no temporary file remains.
    ASSERT_TRUE(CreateDirectoryW(wpath.c_str(), nullptr));
    error.clear();
    // A folder at the target name cannot be replaced by a file; the save must fail, keep the
    // folder, and leave no temporary file next to it.
    EXPECT_FALSE(saveConfig(sampleConfig(), error, path.c_str()));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(GetFileAttributesW(wpath.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(dir.names(), std::vector<std::wstring>{L"client.conf"});
}

TEST_F(ConfigFileWin, LoadNeedsAWholeRecord) {
    const std::vector<unsigned char> record = bytesOf(sampleConfig());
    struct Case {
        std::size_t size;
        ConfigLoad::Outcome outcome;
    };
    // 0 and 383 bytes are shorter than the record and count as a first run with no reason; 384
    // loads exactly, and 500 loads the first 384 bytes while the 0x5A tail is ignored.
    for (const Case c : {Case{0, ConfigLoad::firstRun}, Case{383, ConfigLoad::firstRun}, Case{384, ConfigLoad::loaded},
                         Case{500, ConfigLoad::loaded}}) {
        std::vector<unsigned char> content(c.size, 0x5A);
        // Short cases take a prefix of the record, so a 383-byte file differs from a valid one
        // only by its missing last byte.
        std::copy_n(record.begin(), std::min(c.size, record.size()), content.begin());
        writeAll(path, content);
        Config loaded{};
        const ConfigLoad load = loadConfig(loaded, path.c_str());
        EXPECT_EQ(load.outcome, c.outcome) << c.size;
        EXPECT_EQ(load.reason, "") << c.size;
        if (c.outcome == ConfigLoad::loaded) {
            EXPECT_EQ(bytesOf(loaded), record) << c.size;
        }
        EXPECT_EQ(readAll(path).size(), c.size) << "loading never rewrites the file";
    }
    DeleteFileW(wpath.c_str());
    // After the file is deleted, a first run must leave the caller's record as it was, so
    // loadConfig cannot have overwritten it.
    Config untouched = sampleConfig();
    EXPECT_EQ(loadConfig(untouched, path.c_str()).outcome, ConfigLoad::firstRun);
    EXPECT_EQ(bytesOf(untouched), record);
}

// A file that is there but cannot be read is never a first run.
TEST_F(ConfigFileWin, ConfigThatCannotBeReadIsUnreadableWithTheSystemsReason) {
    const std::vector<unsigned char> record = bytesOf(sampleConfig());
    writeAll(path, record);
    Config loaded{};
    {
        // Another program holds the file open and shares nothing.
        HANDLE held = CreateFileW(wpath.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        const ConfigLoad load = loadConfig(loaded, path.c_str());
        CloseHandle(held);
        EXPECT_EQ(load.outcome, ConfigLoad::unreadable);
        EXPECT_EQ(load.reason, windowsErrorText(ERROR_SHARING_VIOLATION));
    }
    // Wine does not enforce byte-range locks on reads; Windows does.
    const bool underWine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    if (underWine) {
        std::printf("byte-range lock case skipped: Wine does not enforce it\n");
    } else {
        // Another program holds a lock on the record's bytes.
        HANDLE held = CreateFileW(wpath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        OVERLAPPED whole{};
        // Locks 1000 bytes from offset 0, which covers the whole 384-byte record; the load can
        // open the shared file but its read must fail with a lock violation.
        ASSERT_TRUE(LockFileEx(held, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1000, 0, &whole));
        const ConfigLoad load = loadConfig(loaded, path.c_str());
        UnlockFileEx(held, 0, 1000, 0, &whole);
        CloseHandle(held);
        EXPECT_EQ(load.outcome, ConfigLoad::unreadable);
        EXPECT_EQ(load.reason, windowsErrorText(ERROR_LOCK_VIOLATION));
    }
    EXPECT_EQ(readAll(path), record) << "the file is left as it was";

    ASSERT_TRUE(DeleteFileW(wpath.c_str()));
    // A folder at the name is present yet unreadable as a file, so it must not be taken for a
    // first run.
    ASSERT_TRUE(CreateDirectoryW(wpath.c_str(), nullptr));
    const ConfigLoad load = loadConfig(loaded, path.c_str());
    EXPECT_EQ(load.outcome, ConfigLoad::unreadable);
    EXPECT_FALSE(load.reason.empty());
}

// A device or a pipe at the name is refused before a byte is read from it:
// it would give whatever its other end writes, or hold the program waiting.
TEST_F(ConfigFileWin, DeviceOrPipeInItsPlaceIsRefused) {
    // The process id keeps the pipe name apart from any other test run on the machine.
    const std::string pipeName = "\\\\.\\pipe\\chat-config-test-" + std::to_string(GetCurrentProcessId());
    // A single outbound, non-blocking instance with no client connected, so a loader that read
    // from it would get no record bytes.
    HANDLE pipe = CreateNamedPipeA(pipeName.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 4096,
                                   4096, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << windowsErrorText(GetLastError());
    const Config sample = sampleConfig();
    for (const std::string& name : {std::string("NUL"), pipeName}) {
        Config loaded = sample;
        auto loading = std::async(std::launch::async, [&] { return loadConfig(loaded, name.c_str()); });
        // The load runs on its own thread with a ten-second bound, so a loader that blocks reports
        // a failure instead of hanging the test run.
        if (loading.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
            ADD_FAILURE() << "the load is still waiting on " << name;
            CloseHandle(pipe);  // a read from the pipe then ends
            pipe = INVALID_HANDLE_VALUE;
        }
        const ConfigLoad load = loading.get();
        EXPECT_EQ(load.outcome, ConfigLoad::unreadable) << name;
        EXPECT_EQ(load.reason, "Not a regular file") << name;
        // A refused name must leave the caller's record untouched.
        EXPECT_EQ(bytesOf(loaded), bytesOf(sample)) << name;
    }
    if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
}

class DebugLogWin : public testing::Test {
protected:
    // DebugLog takes its file name from this environment variable, so each test points it into its
    // own folder.
    void SetUp() override { setVariable(logPath.c_str()); }
    // Clearing the variable afterwards keeps later tests from writing into a folder that no longer
    // exists.
    void TearDown() override { setVariable(""); }
    static void setVariable(const char* value) { _putenv_s(DebugLog::pathVariable, value); }

    WinTempDir dir;
    std::string logPath = dir.file("debug.log");
    std::wstring wlogPath = dir.wfile(L"debug.log");
};

TEST_F(DebugLogWin, NewLogGrantsTheCurrentUserAlone) {
    {
        // The log is scoped so its destructor closes the file before the contents are read back.
        DebugLog log;
        log.dump({0xAB, 0x01});
    }
    const std::vector<unsigned char> content = readAll(logPath);
    // Each dumped byte is two lowercase hex digits and a space, then one LF ends the line.
    EXPECT_EQ(std::string(content.begin(), content.end()), "ab 01 \n") << "lines end in LF, as on Linux";
    expectOwnerOnly(wlogPath);
}

TEST_F(DebugLogWin, ExistingLogIsAppendedToAndKeepsItsAccess) {
    writeAll(logPath, {'o', 'l', 'd', '\n'});
    const FileAccess before = accessOf(wlogPath);
    ASSERT_TRUE(before.read);
    {
        DebugLog log;
        // Opening an existing log must append after its content, not replace the file.
        log.reading();
    }
    const std::vector<unsigned char> content = readAll(logPath);
    EXPECT_EQ(std::string(content.begin(), content.end()), "old\nreading \n");
    const FileAccess after = accessOf(wlogPath);
    // Same protection and entry count before and after show that appending never rewrote the
    // file's access list.
    EXPECT_EQ(after.isProtected, before.isProtected);
    EXPECT_EQ(after.entries.size(), before.entries.size());
}

// The key line is the public key's raw bytes: a 0x0A or 0x0D among them
// reaches the file as that one byte, not as CR LF.
TEST_F(DebugLogWin, KeyLineBytesReachTheFileUnchanged) {
    unsigned char publicKey[32];
    for (std::size_t i = 0; i < sizeof publicKey; ++i) publicKey[i] = static_cast<unsigned char>(0x41 + i);
    // CR and LF at indices 1 to 4 check that no text-mode translation touches the key bytes.
    publicKey[1] = 0x0A;
    publicKey[2] = 0x0D;
    publicKey[3] = 0x0D;
    publicKey[4] = 0x0A;
    publicKey[9] = 0x00;  // the line stops here
    {
        DebugLog log;
        log.keyLine(publicKey);
        log.reading();
    }
    const std::vector<unsigned char> content = readAll(logPath);
    // Bytes 0 to 8 are 'A', 0x0A, 0x0D, 0x0D, 0x0A, 'F', 'G', 'H', 'I'; the zero at index 9 ends
    // the key line, which is then closed by one LF before the "reading " line.
    std::vector<unsigned char> expected(publicKey, publicKey + 9);
    for (char c : std::string("\nreading \n")) expected.push_back(static_cast<unsigned char>(c));
    EXPECT_EQ(content, expected);
}

}  // namespace
