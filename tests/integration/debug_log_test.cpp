// The read loop's debug log: written only where CHAT_CLIENT_DEBUG_LOG points,
// owner-only, appended to, and holding exactly the documented lines.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <sodium.h>

#include "tests/integration/harness.h"
#include "tests/support/case_name.h"

using namespace harness;
using chat_test::Bytes;
using chat_test::Key32;
using chat_test::TestServer;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Two packets in, with an empty one and a frame that does not open between
// them (logged, though never queued), then the client is destroyed while its
// loop waits for a fifth.
void exchangeTwoPackets(ClientImpl& client, TestServer& server) {
    ASSERT_EQ(client.connect(), Client::connected);
    ASSERT_TRUE(server.waitHandshake(0, bound));
    ASSERT_TRUE(server.sendPacket(0, 2, Key32{1}, Bytes{'a', 'b'}));
    ASSERT_TRUE(server.sendPacket(0, 2, Key32{3}, Bytes{}));
    ASSERT_TRUE(server.sendGarbageFrame(0, 40));
    ASSERT_TRUE(server.sendPacket(0, 2, Key32{2}, Bytes{0x00, 0x0f, 0xff}));
    ASSERT_TRUE(waitQueued(client, 2));
}

struct LogCase {
    const char* name;
    std::string existing;  // written before the client starts; empty: no file
    bool zeroInKey;        // the identity holds a zero byte, which ends the key line
};

struct Identity {
    unsigned char publicKey[32];
    unsigned char secretKey[64];
};

Identity identityWhere(bool zeroInKey) {
    Identity identity;
    for (;;) {  // about one key in eight holds a zero byte
        crypto_sign_keypair(identity.publicKey, identity.secretKey);
        const bool hasZero = std::memchr(identity.publicKey, 0, 32) != nullptr;
        if (hasZero == zeroInKey) return identity;
    }
}

void PrintTo(const LogCase& c, std::ostream* out) {
    *out << c.name;
}

class DebugLog : public testing::TestWithParam<LogCase> {};

TEST_P(DebugLog, HoldsKeyLineReadingLinesAndDumps) {
    TempDir dir;
    const std::string path = dir.path() + "/debug.log";
    if (!GetParam().existing.empty()) {
        std::ofstream(path, std::ios::binary) << GetParam().existing;
        ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    }
    ScopedEnv log("CHAT_CLIENT_DEBUG_LOG", path);
    TestServer server(serverOptions());
    auto client = makeClient(server.address(), server.publicKey());
    Identity identity = identityWhere(GetParam().zeroInKey);
    client->setClient(identity.publicKey, identity.secretKey);
    exchangeTwoPackets(*client, server);
    client.reset();

    // The key line is the identity's raw bytes up to its first zero byte.
    std::string keyLine(reinterpret_cast<const char*>(identity.publicKey), 32);
    keyLine = keyLine.substr(0, keyLine.find('\0'));
    ASSERT_EQ(keyLine.size() < 32, GetParam().zeroInKey);

    EXPECT_EQ(readFile(path), GetParam().existing + keyLine + "\n" +
                                  "reading \n61 62 \n"
                                  "reading \n\n"
                                  "reading \n\n"
                                  "reading \n00 0f ff \n"
                                  "reading \n");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

INSTANTIATE_TEST_SUITE_P(Files, DebugLog,
                         testing::Values(LogCase{"Created", "", true}, LogCase{"AppendedTo", "earlier run\n", false}),
                         test_support::CaseName());

TEST(DebugLogUnset, NothingWritten) {
    TempDir dir;
    ScopedEnv log("CHAT_CLIENT_DEBUG_LOG", std::nullopt);
    ScopedEnv home("HOME", dir.path());
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    {
        TestServer server(serverOptions());
        auto client = makeClient(server.address(), server.publicKey());
        exchangeTwoPackets(*client, server);
    }
    std::filesystem::current_path(previous);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "nothing in the working or home folder";
}

}  // namespace
