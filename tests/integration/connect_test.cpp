// Connection set-up against the test server: where connect() may go, and the
// calls it refuses without touching the network.
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include <sodium.h>

#include <gtest/gtest.h>

#include "tests/integration/harness.h"
#include "tests/support/case_name.h"

using namespace harness;
using chat_test::Key32;
using chat_test::TestServer;

namespace {

// One unreachable target. The name labels the case in test output, and address is a callable, so
// it is evaluated only when the test body calls it, not when the suite is instantiated.
struct Unreachable {
    const char* name;
    std::function<std::string()> address;
};

// Lets GoogleTest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const Unreachable& c, std::ostream* out) {
    *out << c.name;
}

class UnreachableServer : public testing::TestWithParam<Unreachable> {};

TEST_P(UnreachableServer, GivesConnectFailedQuietly) {
    TempDir dir;
    const std::string logPath = dir.path() + "/debug.log";
    // The debug log goes into a fresh temporary folder, so the file existing afterwards would mean
    // the read loop had started.
    ScopedEnv log("CHAT_CLIENT_DEBUG_LOG", logPath);
    // The key's content does not matter here, as none of these addresses lets the connection get
    // as far as using it.
    Key32 anyKey{};
    anyKey[0] = 9;
    auto client = makeClient(GetParam().address(), anyKey);

    // Only connect() runs while stdout is captured, so any line it prints makes the empty-output
    // check fail, such as the line written when a hello is sent.
    testing::internal::CaptureStdout();
    const auto code = client->connect();
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(code, Client::connectFailed);
    EXPECT_EQ(printed, "");
    EXPECT_FALSE(std::filesystem::exists(logPath)) << "no read loop may run";
}

// Cases: a name under the .invalid domain, which never resolves; the loopback address with nothing
// listening on it; and that address with ":8081" appended, which must fail rather than be taken as
// host and port.
INSTANTIATE_TEST_SUITE_P(Addresses, UnreachableServer,
                         testing::Values(Unreachable{"Unresolvable", [] { return std::string("no-such-host.invalid"); }},
                                         Unreachable{"NothingListening", [] { return processLoopback(); }},
                                         Unreachable{"PortWrittenIntoAddress",
                                                     [] { return processLoopback() + ":8081"; }}),
                         test_support::CaseName());

// The address reaches a real server that must see the client's hello.
void expectHandshakeWith(TestServer& server, const std::string& address) {
    // The client is given the server's own public key, and waitHello(0, ...) reads the hello from
    // the first connection the server accepted.
    auto client = makeClient(address, server.publicKey());
    ASSERT_EQ(client->connect(), Client::connected);
    auto hello = server.waitHello(0, bound);
    ASSERT_TRUE(hello);
    EXPECT_TRUE(hello->accepted()) << hello->rejection;
    EXPECT_EQ(hello->identity, keyOf(client->publicKey));
}

// 127.0.0.1 and ::1 are shared by every test on the machine; these tests hold
// the "loopback-8081" resource lock (see CMakeLists.txt).
TEST(SharedLoopback, EmptyAddressReachesThisMachine) {
    chat_test::ServerOptions options;
    options.address = "127.0.0.1";
    TestServer server(options);
    expectHandshakeWith(server, "");
}

TEST(SharedLoopback, Ipv6Literal) {
    std::unique_ptr<TestServer> server;
    // Building a server on ::1 throws where the host has no IPv6 loopback, and that becomes a skip
    // rather than a failure.
    try {
        chat_test::ServerOptions options;
        options.address = "::1";
        server = std::make_unique<TestServer>(options);
    } catch (const std::exception& error) {
        GTEST_SKIP() << "no IPv6 loopback: " << error.what();
    }
    expectHandshakeWith(*server, "::1");
}

// Says which of the two setters run before connect(). No case sets both, as that one would
// connect.
struct Premature {
    const char* name;
    bool setServer;
    bool setClient;
};

void PrintTo(const Premature& c, std::ostream* out) {
    *out << c.name;
}

class PrematureConnect : public testing::TestWithParam<Premature> {};

TEST_P(PrematureConnect, RefusedWithoutNetwork) {
    TestServer server(serverOptions());
    // Built directly rather than by makeClient, so only the setters this case chooses have run.
    ClientImpl client;
    Key32 serverKey = server.publicKey();
    if (GetParam().setServer) client.setServer(server.address(), serverKey.data(), false);
    if (GetParam().setClient) {
        unsigned char publicKey[32], secretKey[64];
        // A fresh signing pair: a 32-byte public key and a 64-byte secret key.
        crypto_sign_keypair(publicKey, secretKey);
        client.setClient(publicKey, secretKey);
    }
    EXPECT_EQ(client.connect(), Client::connectFailed);
    // connect() has returned, so an attempt would already have been accepted.
    EXPECT_FALSE(server.waitConnections(1, 300ms));
}

INSTANTIATE_TEST_SUITE_P(Calls, PrematureConnect,
                         testing::Values(Premature{"NoServer", false, true}, Premature{"NoIdentity", true, false},
                                         Premature{"Neither", false, false}),
                         test_support::CaseName());

// A second connect() on a connected client must fail and open no second connection within 300 ms.
// The first connection must still carry the next message as frame 0.
TEST(SecondConnect, RefusedAndFirstConnectionStillWorks) {
    TestServer server(serverOptions());
    auto client = makeClient(server.address(), server.publicKey());
    ASSERT_EQ(client->connect(), Client::connected);
    EXPECT_EQ(client->connect(), Client::connectFailed);
    EXPECT_FALSE(server.waitConnections(2, 300ms));

    auto payload = bytesOf("still here");
    client->sendBytesBroadcast(payload);
    auto frame = server.waitFrame(0, 0, bound);
    ASSERT_TRUE(frame && frame->packet);
    EXPECT_EQ(frame->packet->payload, payload);
}

// 32 zero bytes are no usable X25519 key: sealing fails, and the client
// neither sends the hello nor prints its line.
TEST(UnusableServerKey, RejectedWithNothingSent) {
    TestServer server(serverOptions());
    auto client = makeClient(server.address(), Key32{});

    testing::internal::CaptureStdout();
    const auto code = client->connect();
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(code, Client::handshakeRejected);
    EXPECT_EQ(printed, "");
    // Destroying the client closes the connection, so the server can report the hello as it
    // stands, with nothing received.
    client.reset();
    auto hello = server.waitHello(0, bound);
    ASSERT_TRUE(hello) << "the TCP connection itself was made";
    EXPECT_EQ(hello->bytesReceived, 0u);
}

}  // namespace
