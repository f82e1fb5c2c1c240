#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "linux/config.h"
#include "linux/private_file.h"
#include "tests/linux/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// A record whose every byte tells where it came from.
Config patternedConfig() {
    Config config;
    auto* bytes = reinterpret_cast<unsigned char*>(&config);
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
    std::memcpy(config.serverAddress, "127.0.0.1\0junk", 15);
    EXPECT_EQ(serverAddressText(config), "127.0.0.1");

    std::memset(config.serverAddress, 'x', sizeof config.serverAddress);
    config.serverKey[0] = 'y';  // must not be read as part of the address
    EXPECT_EQ(serverAddressText(config), std::string(256, 'x'));

    Config empty{};
    EXPECT_EQ(serverAddressText(empty), "");
}

class ConfigFileTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("client.conf");
};

TEST_F(ConfigFileTest, LoadByFileSize) {
    const Config original = patternedConfig();
    const std::vector<unsigned char> record = bytesOf(original);
    struct Case {
        const char* name;
        std::size_t size;  // bytes of the pattern written; extra bytes beyond 384 are 0xEE
        bool loads;
    };
    const Case cases[] = {
        {"empty_file", 0, false},
        {"one_byte_short", 383, false},
        {"exact", 384, true},
        {"longer", 400, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> content(record.begin(), record.begin() + std::min<std::size_t>(c.size, 384));
        content.resize(c.size, 0xEE);
        writeBytes(path, content);

        Config loaded{};
        EXPECT_EQ(loadConfig(loaded, path.c_str()), c.loads);
        if (c.loads) {
            EXPECT_EQ(bytesOf(loaded), record);
        }
        EXPECT_EQ(readBytes(path), content) << "loading never changes the file";
    }
}

TEST_F(ConfigFileTest, MissingOrUnreadableFileLeavesRecordUntouched) {
    Config config = patternedConfig();
    EXPECT_FALSE(loadConfig(config, path.c_str()));
    EXPECT_EQ(bytesOf(config), bytesOf(patternedConfig()));

    fs::create_directory(path);  // the name is taken by a directory
    EXPECT_FALSE(loadConfig(config, path.c_str()));
}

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
    writeBytes(path, std::vector<unsigned char>(1000, 0x11));
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);

    const Config config = patternedConfig();
    std::string error;
    ASSERT_TRUE(saveConfig(config, error, path.c_str())) << error;
    EXPECT_EQ(readBytes(path).size(), 384u) << "an older, longer file is not left with a tail";
    EXPECT_EQ(permissionsOf(path), 0600u);
}

TEST_F(ConfigFileTest, SaveIgnoresAPermissiveUmask) {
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
    if (::geteuid() != 0) return saveConfig(config, error, path.c_str());
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        std::string childError = "could not drop privileges";
        bool saved = false;
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) saved = saveConfig(config, childError, path.c_str());
        const std::string report = (saved ? "1" : "0") + childError;
        if (::write(fds[1], report.data(), report.size()) < 0) ::_exit(2);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buffer[256];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (report.empty()) throw std::runtime_error("child reported nothing");
    error = report.substr(1);
    return report[0] == '1';
}

TEST_F(ConfigFileTest, FailedSaveReportsTheReasonAndKeepsTheOldFile) {
    const std::vector<unsigned char> old(384, 0x42);
    writeBytes(path, old);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0500), 0);

    std::string error;
    EXPECT_FALSE(saveWithoutPrivileges(patternedConfig(), path, error));
    EXPECT_EQ(error, "Permission denied");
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
        const std::string stale = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(i);
        writeBytes(stale, {0x99});
    }
    const unsigned char data[3] = {1, 2, 3};
    std::string error;
    ASSERT_TRUE(writePrivateFileAtomically(path.c_str(), data, sizeof data, error)) << error;
    EXPECT_EQ(readBytes(path), (std::vector<unsigned char>{1, 2, 3}));
    for (const auto& name : dir.entries()) {
        if (name != "client.conf") {
            EXPECT_EQ(readBytes(dir.file(name)), std::vector<unsigned char>{0x99}) << name;
        }
    }
}

TEST_F(ConfigFileTest, RelativeNameMeansTheWorkingDirectory) {
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    std::string error;
    const bool saved = saveConfig(patternedConfig(), error);
    Config loaded{};
    const bool loadedOk = loadConfig(loaded);
    fs::current_path(previous);
    ASSERT_TRUE(saved) << error;
    EXPECT_TRUE(loadedOk);
    EXPECT_EQ(bytesOf(loaded), bytesOf(patternedConfig()));
    EXPECT_TRUE(fs::exists(path));
}

}  // namespace
