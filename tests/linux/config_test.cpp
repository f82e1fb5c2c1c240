/*
 * Checks the 384-byte Config record's layout, the reading of its address field, and how loadConfig
 * and saveConfig treat what already stands at the path. Records are filled with a byte pattern, so
 * a misplaced, truncated or stale byte shows up in a comparison. Loads run on a background thread
 * with a time limit, so a FIFO cannot hang the suite. When the process is root, cases that need an
 * unreadable own file or a read-only directory run in a forked child as user 65534, which sends
 * its results back through a pipe.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "linux/config.h"
#include "linux/private_file.h"
#include "tests/linux/file_bytes.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// A record whose every byte tells where it came from.
Config patternedConfig() {
    Config config;
    auto* bytes = reinterpret_cast<unsigned char*>(&config);
    // Byte i holds (i*7+3) mod 256: byte 0 is 3, byte 1 is 10, byte 36 is 255 and byte 37 wraps to
    // 6, so a shifted copy fails any comparison.
    for (std::size_t i = 0; i < sizeof config; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    return config;
}

std::vector<unsigned char> bytesOf(const Config& config) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&config);
    return std::vector<unsigned char>(bytes, bytes + sizeof config);
}

mode_t permissionsOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    // Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits, so a
    // plain 0600 compares equal.
    return info.st_mode & 07777;
}

TEST(ConfigLayout, FieldsFollowOneAnotherWithoutGaps) {
    struct Field {
        const char* name;
        std::size_t offset;
        std::size_t size;
        std::size_t expectedOffset;
        std::size_t expectedSize;
    };
    // The fields must sit back to back with no padding, 256+32+32+64 = 384, because the file holds
    // the record's raw bytes.
    const Field fields[] = {
        {"serverAddress", offsetof(Config, serverAddress), sizeof(Config::serverAddress), 0, 256},
        {"serverKey", offsetof(Config, serverKey), sizeof(Config::serverKey), 256, 32},
        {"publicKey", offsetof(Config, publicKey), sizeof(Config::publicKey), 288, 32},
        {"secretKey", offsetof(Config, secretKey), sizeof(Config::secretKey), 320, 64},
    };
    for (const auto& f : fields) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.offset, f.expectedOffset);
        EXPECT_EQ(f.size, f.expectedSize);
    }
    EXPECT_EQ(sizeof(Config), 384u);
}

TEST(ConfigAddressText, StopsAtFirstNulButNeverLeavesTheField) {
    Config config{};
    // Copies 15 bytes: nine of the address, the embedded NUL, four of junk and the literal's
    // terminator, so text after the first NUL is really present.
    std::memcpy(config.serverAddress, "127.0.0.1\0junk", 15);
    EXPECT_EQ(serverAddressText(config), "127.0.0.1");

    std::memset(config.serverAddress, 'x', sizeof config.serverAddress);
    config.serverKey[0] = 'y';  // must not be read as part of the address
    EXPECT_EQ(serverAddressText(config), std::string(256, 'x'));

    Config empty{};
    EXPECT_EQ(serverAddressText(empty), "");
}

// Runs body in a child process as the unprivileged user 65534 and hands back
// what it returned; nullopt when this process cannot become that user.
std::optional<std::string> asUnprivilegedUser(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        // setgroups needs privilege, so its failure ends the child only when it runs as root; exit
        // code 3 tells the parent the switch to 65534 was impossible.
        if (::setgroups(0, nullptr) != 0 && ::geteuid() == 0) ::_exit(3);
        // Group before user: once setuid gives up root, setgid would no longer be permitted.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const std::string report = body();
        // A failed write exits 2, which the parent turns into an exception rather than the nullopt
        // of code 3.
        if (::write(fds[1], report.data(), report.size()) < 0) ::_exit(2);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buffer[256];
    // Reads until EOF, which comes when the child exits; the parent's write end is already closed,
    // or read would never see EOF.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("child failed");
    return report;
}

// What stands at client.conf before the load.
enum class Standing {
    nothing,
    file,
    directory,
    fileWithoutPermissions,
    fifo,
    symlinkToFile,
    symlinkToFifo,
    symlinkToDevice,  // /dev/null, a character device
};

bool isSymlink(Standing standing) {
    return standing == Standing::symlinkToFile || standing == Standing::symlinkToFifo ||
           standing == Standing::symlinkToDevice;
}

// The file a standing's bytes are written to: the symlink's target, or the path.
bool holdsContent(Standing standing) {
    // Only these three standings get the case's bytes, so only for them can a non-loaded outcome
    // leave the record changed.
    return standing == Standing::file || standing == Standing::fileWithoutPermissions ||
           standing == Standing::symlinkToFile;
}

struct LoadCase {
    const char* name;
    Standing standing;
    std::size_t size;  // of the file: the pattern's bytes, then 0xEE beyond 384
    ConfigLoad::Outcome outcome;
    const char* reason;  // for unreadable
};

class ConfigLoadTest : public ::testing::TestWithParam<LoadCase> {
protected:
    TempDir dir;
    std::string path = dir.file("client.conf");
    std::string target = dir.file("target");  // what a symlink at the path names
};

// The load, bounded: one that waits for a FIFO's writer fails the test, and a
// writer that comes and goes at once then lets it end.
ConfigLoad loadWithoutWaiting(Config& config, const std::string& path) {
    // Captures config and path by reference; both outlive the task, because get() below waits for
    // it even after a timeout.
    auto load = std::async(std::launch::async, [&config, &path] { return loadConfig(config, path.c_str()); });
    // After 10 s the load is taken to be blocked opening a FIFO for reading. Each later try
    // briefly opens the path for writing, which lets a blocked open return, for up to 100 tries of
    // 100 ms.
    if (load.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
        ADD_FAILURE() << "the load is still waiting on " << path;
        for (int i = 0; i < 100 && load.wait_for(std::chrono::milliseconds(100)) == std::future_status::timeout;
             ++i) {
            // O_NONBLOCK makes this open fail at once when no reader has the FIFO open, instead of
            // blocking this thread.
            const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) ::close(writer);
        }
    }
    return load.get();
}

// The load, as the owner of a file that grants its owner nothing. Root reads
// any file, so as root the file and its directory go to user 65534, who then
// loads it; nullopt when this process cannot become that user.
std::optional<ConfigLoad> loadAsOwner(Config& config, const std::string& dirPath, const std::string& path) {
    // A non-root owner already cannot read its own mode-000 file, so the load runs directly.
    if (::geteuid() != 0) return loadConfig(config, path.c_str());
    if (::chown(dirPath.c_str(), 65534, 65534) != 0 || ::chown(path.c_str(), 65534, 65534) != 0)
        throw std::runtime_error("chown failed");
    const auto report = asUnprivilegedUser([&config, &path] {
        const ConfigLoad load = loadConfig(config, path.c_str());
        // The outcome travels as one decimal digit followed by the reason text, which the parent
        // splits again below; this holds while every Outcome value is a single digit.
        return std::to_string(static_cast<int>(load.outcome)) + load.reason;
    });
    if (!report) return std::nullopt;
    return ConfigLoad{static_cast<ConfigLoad::Outcome>((*report)[0] - '0'), report->substr(1)};
}

TEST_P(ConfigLoadTest, WhatStandsAtThePathDecidesTheRun) {
    const LoadCase& c = GetParam();
    const std::vector<unsigned char> record = bytesOf(patternedConfig());
    // The first min(size, 384) bytes come from the pattern and any rest is 0xEE: size 400 gives
    // 384 pattern bytes and 16 of 0xEE, and size 10 gives 10 pattern bytes.
    std::vector<unsigned char> content(record.begin(), record.begin() + std::min<std::size_t>(c.size, 384));
    content.resize(c.size, 0xEE);
    // For a symlink to a file the bytes go to the target, and the link at path is made afterwards.
    const std::string contentPath = c.standing == Standing::symlinkToFile ? target : path;
    if (c.standing == Standing::directory) fs::create_directory(path);
    if (holdsContent(c.standing)) writeBytes(contentPath, content);
    if (c.standing == Standing::fifo || c.standing == Standing::symlinkToFifo) {
        ASSERT_EQ(::mkfifo(c.standing == Standing::fifo ? path.c_str() : target.c_str(), 0600), 0);
    }
    if (c.standing == Standing::symlinkToDevice) fs::create_symlink("/dev/null", path);
    if (c.standing == Standing::symlinkToFile || c.standing == Standing::symlinkToFifo)
        fs::create_symlink(target, path);
    if (c.standing == Standing::fileWithoutPermissions) {
        ASSERT_EQ(::chmod(path.c_str(), 0), 0);
        // A non-root user that still reads mode 000 cannot show the denied case, so the case is
        // skipped.
        if (::geteuid() != 0 && ::access(path.c_str(), R_OK) == 0)
            GTEST_SKIP() << "this user reads a file of mode 000";
    }

    Config loaded;
    // 0x5A lets a load that writes nothing be told apart from one that writes zeros or part of the
    // data.
    std::memset(&loaded, 0x5A, sizeof loaded);
    const std::optional<ConfigLoad> maybeLoad = c.standing == Standing::fileWithoutPermissions
                                                    ? loadAsOwner(loaded, dir.path(), path)
                                                    : loadWithoutWaiting(loaded, path);
    if (!maybeLoad) GTEST_SKIP() << "cannot drop root's privileges to user 65534";
    const ConfigLoad& load = *maybeLoad;

    EXPECT_EQ(load.outcome, c.outcome);
    EXPECT_EQ(static_cast<bool>(load), c.outcome == ConfigLoad::loaded);
    EXPECT_EQ(load.reason, c.reason);
    if (c.outcome == ConfigLoad::loaded) {
        EXPECT_EQ(bytesOf(loaded), record);
    }
    // Limited to standings without content, where a failed load has nothing it could have copied
    // into the record.
    if (c.outcome != ConfigLoad::loaded && !holdsContent(c.standing)) {
        EXPECT_EQ(bytesOf(loaded), std::vector<unsigned char>(384, 0x5A)) << "the record is untouched";
    }
    if (c.standing == Standing::nothing) {
        EXPECT_FALSE(fs::exists(path));
    }
    if (c.standing == Standing::directory) {
        EXPECT_TRUE(fs::is_directory(path));
    }
    if (c.standing == Standing::fifo) {
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(path)));
    }
    if (isSymlink(c.standing)) {
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path))) << "the symlink is left in place";
    }
    if (holdsContent(c.standing)) {
        // Read permission is restored first, since the mode-000 case left the file unreadable to
        // this process.
        ASSERT_EQ(::chmod(contentPath.c_str(), 0600), 0);
        EXPECT_EQ(readBytes(contentPath), content) << "loading never changes the file";
    }
}

// A file shorter than 384 bytes is a first run, not an error, and a longer one still loads its
// first 384 bytes. A path that is not a regular file, or cannot be opened, is unreadable, and the
// reason text is compared exactly.
const LoadCase loadCases[] = {
    {"missing", Standing::nothing, 0, ConfigLoad::firstRun, ""},
    {"empty_file", Standing::file, 0, ConfigLoad::firstRun, ""},
    {"one_byte_short", Standing::file, 383, ConfigLoad::firstRun, ""},
    {"exact", Standing::file, 384, ConfigLoad::loaded, ""},
    {"longer", Standing::file, 400, ConfigLoad::loaded, ""},
    {"directory_in_its_place", Standing::directory, 0, ConfigLoad::unreadable, "Is a directory"},
    {"unreadable_by_its_owner", Standing::fileWithoutPermissions, 384, ConfigLoad::unreadable, "Permission denied"},
    {"fifo_in_its_place", Standing::fifo, 0, ConfigLoad::unreadable, "Not a regular file"},
    {"symlink_to_a_whole_record", Standing::symlinkToFile, 384, ConfigLoad::loaded, ""},
    {"symlink_to_a_short_file", Standing::symlinkToFile, 10, ConfigLoad::firstRun, ""},
    {"symlink_to_a_fifo", Standing::symlinkToFifo, 0, ConfigLoad::unreadable, "Not a regular file"},
    {"symlink_to_a_character_device", Standing::symlinkToDevice, 0, ConfigLoad::unreadable, "Not a regular file"},
};
INSTANTIATE_TEST_SUITE_P(Cases, ConfigLoadTest, testing::ValuesIn(loadCases), test_support::CaseName());

class ConfigFileTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("client.conf");
};

TEST_F(ConfigFileTest, SaveWritesTheRecordOwnerOnlyAndNothingElse) {
    const Config config = patternedConfig();
    std::string error;
    ASSERT_TRUE(saveConfig(config, error, path.c_str())) << error;
    EXPECT_EQ(readBytes(path), bytesOf(config));
    EXPECT_EQ(permissionsOf(path), 0600u);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"client.conf"}) << "no temporary file is left";

    Config loaded{};
    EXPECT_TRUE(loadConfig(loaded, path.c_str()));
    EXPECT_EQ(bytesOf(loaded), bytesOf(config));
}

TEST_F(ConfigFileTest, SaveReplacesAnOpenFileAndNarrowsItsPermissions) {
    // A 1000-byte file of mode 0666 shows that the save leaves exactly 384 bytes and narrows the
    // mode to 0600.
    writeBytes(path, std::vector<unsigned char>(1000, 0x11));
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);

    const Config config = patternedConfig();
    std::string error;
    ASSERT_TRUE(saveConfig(config, error, path.c_str())) << error;
    EXPECT_EQ(readBytes(path).size(), 384u) << "an older, longer file is not left with a tail";
    EXPECT_EQ(permissionsOf(path), 0600u);
}

TEST_F(ConfigFileTest, SaveIgnoresAPermissiveUmask) {
    // umask(0) would let a plain create keep every mode bit it asks for; the old mask is restored
    // before any assertion can end the test early.
    const mode_t previous = ::umask(0);
    std::string error;
    const bool saved = saveConfig(patternedConfig(), error, path.c_str());
    ::umask(previous);
    ASSERT_TRUE(saved) << error;
    EXPECT_EQ(permissionsOf(path), 0600u);
}

// Root writes into read-only directories, so as root the save runs in a child
// that has given up its privileges.
bool saveWithoutPrivileges(const Config& config, const std::string& path, std::string& error) {
    // For a non-root user, a directory of mode 0500 already refuses new entries, so the save runs
    // directly.
    if (::geteuid() != 0) return saveConfig(config, error, path.c_str());
    const auto report = asUnprivilegedUser([&config, &path] {
        std::string childError;
        const bool saved = saveConfig(config, childError, path.c_str());
        return (saved ? "1" : "0") + childError;
    });
    // Here a nullopt, meaning privileges could not be dropped, fails the test instead of skipping
    // it.
    if (!report || report->empty()) throw std::runtime_error("could not drop privileges");
    error = report->substr(1);
    return (*report)[0] == '1';
}

TEST_F(ConfigFileTest, FailedSaveReportsTheReasonAndKeepsTheOldFile) {
    const std::vector<unsigned char> old(384, 0x42);
    writeBytes(path, old);
    // Mode 0500 leaves the file itself writable but forbids new entries in the directory, so a
    // save that goes through a temporary file must fail.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0500), 0);

    std::string error;
    EXPECT_FALSE(saveWithoutPrivileges(patternedConfig(), path, error));
    EXPECT_EQ(error, "Permission denied");
    // Restored before the checks, so reading the file, listing the directory and its later removal
    // run with normal permissions.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);
    EXPECT_EQ(readBytes(path), old);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"client.conf"});
}

TEST_F(ConfigFileTest, SaveOverADirectoryFailsWithoutLeftovers) {
    fs::create_directory(path);
    std::string error;
    EXPECT_FALSE(saveConfig(patternedConfig(), error, path.c_str()));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"client.conf"});
}

TEST_F(ConfigFileTest, PrivateFileSkipsANameThatIsAlreadyTaken) {
    // Leftovers of an earlier process with this process id must not block the
    // save, nor be written through.
    for (int i = 0; i < 50; ++i) {
        // Names follow path.tmp-<pid>-<n> for n from 0 to 49, each holding the single byte 0x99,
        // which must still be there afterwards.
        const std::string stale = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(i);
        writeBytes(stale, {0x99});
    }
    const unsigned char data[3] = {1, 2, 3};
    std::string error;
    ASSERT_TRUE(writePrivateFileAtomically(path.c_str(), data, sizeof data, error)) << error;
    EXPECT_EQ(readBytes(path), (std::vector<unsigned char>{1, 2, 3}));
    // Every leftover is read back, showing the writer took a new name rather than writing through
    // an existing one.
    for (const auto& name : dir.entries()) {
        if (name != "client.conf") {
            EXPECT_EQ(readBytes(dir.file(name)), std::vector<unsigned char>{0x99}) << name;
        }
    }
}

TEST_F(ConfigFileTest, RelativeNameMeansTheWorkingDirectory) {
    // The working directory belongs to the whole process and is restored before the assertions, so
    // a failed ASSERT cannot leave later tests in the temporary directory.
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    std::string error;
    // With no path argument, saveConfig and loadConfig use their default name, which the last
    // check expects to be client.conf in the working directory.
    const bool saved = saveConfig(patternedConfig(), error);
    Config loaded{};
    const bool loadedOk = static_cast<bool>(loadConfig(loaded));
    fs::current_path(previous);
    ASSERT_TRUE(saved) << error;
    EXPECT_TRUE(loadedOk);
    EXPECT_EQ(bytesOf(loaded), bytesOf(patternedConfig()));
    EXPECT_TRUE(fs::exists(path));
}

}  // namespace
