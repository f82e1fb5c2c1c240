// Servers that misbehave after a correct handshake: one that breaks the
// connection in the middle of a frame, one that says nothing at all, and one
// that floods. Each ends with the right outcome and a clean destruction.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/debug_log.h"
#include "tests/server/test_server.h"
#include "tests/soak/soak_support.h"
#include "tests/support/case_name.h"

namespace {

using namespace soak;
using chat_test::Key32;
using chat_test::TestServer;

// Copies the payload bytes into a string so it can be compared with the expected text.
std::string textOf(const RecivedMessage& message) {
    return std::string(message.payload.begin(), message.payload.end());
}

class HostileServer : public ::testing::Test {
protected:
    // A fatal assertion in SetUp skips the test body, so every test begins with connection 0 fully
    // handshaken.
    void SetUp() override {
        chat_test::ServerOptions options;
        options.address = processLoopback(relayBlock);
        server = std::make_unique<TestServer>(options);
        client = makeClient(options.address, server->publicKey().data());
        ASSERT_EQ(client->connect(), Client::connected);
        ASSERT_TRUE(server->waitHandshake(0, bound));
    }

    // The read loop's end shows up as the debug log no longer being open in this process; this
    // polls every 5 ms until bound has passed.
    bool logClosed() {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (fileIsOpen(log)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    // Members are built in declaration order, so the log variable is set before SetUp creates the
    // client. They are destroyed in reverse, so the client goes first and the directory last.
    TempDir dir;
    std::string log = dir.path() + "/debug.log";
    ScopedEnv logTo{DebugLog::pathVariable, log};
    std::unique_ptr<TestServer> server;
    std::unique_ptr<ClientImpl> client;
};

struct BreakCase {
    const char* name;
    int messagesBefore;
    bool reset;  // otherwise half a frame and an orderly close
};

// Makes gtest print the case's name, not raw bytes, when a parameter appears in a failure message.
void PrintTo(const BreakCase& c, std::ostream* out) { *out << c.name; }

class ConnectionBreaksMidFrame : public HostileServer, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(ConnectionBreaksMidFrame, EarlierMessagesStayAndTheLoopEnds) {
    const BreakCase& c = GetParam();
    const Key32 sender = server->publicKey();
    for (int i = 0; i < c.messagesBefore; ++i)
        ASSERT_TRUE(server->sendPacket(0, 2, sender, bytesOf("before " + std::to_string(i))));
    for (int i = 0; i < c.messagesBefore; ++i) {
        auto message = readNext(*client);
        ASSERT_TRUE(message.has_value()) << "message " << i << " never came";
        EXPECT_EQ(textOf(*message), "before " + std::to_string(i));
    }

    if (c.reset) {
        ASSERT_TRUE(server->resetMidFrame(0));
    } else {
        // The length word promises 100 bytes but only 50 follow before the orderly close, so the
        // client holds a frame that can never complete.
        std::vector<unsigned char> half{0, 0, 0, 100};  // promises 100 bytes
        half.resize(4 + 50, 0x5a);
        ASSERT_TRUE(server->sendRaw(0, half));
        ASSERT_TRUE(server->close(0));
    }

    ASSERT_TRUE(logClosed()) << "the read loop did not end";
    // Only whole frames move the receive counter: CloseAfterThree expects exactly 3.
    EXPECT_EQ(counter(*client, &ClientImpl::rxNonce), std::optional<std::uint64_t>(c.messagesBefore))
        << "the partial frame moved the counter";
    EXPECT_TRUE(client->readBytes().payload.empty()) << "the partial frame was delivered";

    // Key line, then one "reading " and one dump line per whole frame, then the
    // "reading " of the frame that never completed.
    const auto lines = logLinesAfterKey(log, client->publicKey);
    ASSERT_TRUE(lines.has_value()) << "the log does not start with the key line";
    // Lines after the key line number 2n + 1: three whole frames give 7, and ResetFirst gives the
    // single line "reading ".
    ASSERT_EQ(lines->size(), 1u + 2u * c.messagesBefore);
    EXPECT_EQ(lines->back(), "reading ");

    // Destroys the client inside the test, after its read loop has ended, so a hang or crash
    // during destruction is caught here.
    client.reset();
}

INSTANTIATE_TEST_SUITE_P(Breaks, ConnectionBreaksMidFrame,
                         ::testing::Values(BreakCase{"ResetFirst", 0, true}, BreakCase{"ResetAfterThree", 3, true},
                                           BreakCase{"CloseAfterThree", 3, false}),
                         test_support::CaseName());

TEST_F(HostileServer, SilentServerLeavesTheClientUsable) {
    // Silence spread over a few seconds while the client keeps sending.
    constexpr int sends = 30;
    for (int i = 0; i < sends; ++i) {
        std::vector<unsigned char> line = bytesOf("line " + std::to_string(i));
        client->sendBytesBroadcast(line);
        // Waits for the i-th frame the server has received on connection 0.
        auto frame = server->waitFrame(0, static_cast<std::size_t>(i), bound);
        ASSERT_TRUE(frame.has_value()) << "frame " << i << " never reached the server";
        ASSERT_TRUE(frame->opened);
        ASSERT_TRUE(frame->packet.has_value());
        EXPECT_EQ(frame->packet->payload, bytesOf("line " + std::to_string(i)));
        EXPECT_TRUE(client->readBytes().payload.empty());
        // Thirty sends at 100 ms each keep the server silent for about three seconds.
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(fileIsOpen(log)) << "the read loop gave up on a silent server";
    EXPECT_EQ(logLinesAfterKey(log, client->publicKey), std::optional(std::vector<std::string>{"reading "}))
        << "one \"reading \" line: no frame came";
    EXPECT_EQ(counter(*client, &ClientImpl::rxNonce), std::optional<std::uint64_t>(0));

    // Destroyed while its read loop waits: the server sees an orderly end.
    client.reset();
    // eof shows that the client closed the connection in an orderly way rather than resetting it.
    auto end = server->waitEnd(0, bound);
    ASSERT_TRUE(end.has_value()) << "the connection outlived the client";
    EXPECT_TRUE(end->eof);
}

TEST_F(HostileServer, FloodOfSmallFramesIsDeliveredOnceInOrder) {
    constexpr int frames = 100000;
    const Key32 sender = server->publicKey();
    // Shared by both threads: the flood stops on its own send failure, or when the reader sets
    // this after giving up.
    std::atomic<bool> sendFailed{false};
    std::thread flood([&] {
        char text[16];
        for (int n = 0; n < frames && !sendFailed; ++n) {
            std::snprintf(text, sizeof text, "%d", n);
            if (!server->sendPacket(0, 2, sender, bytesOf(text))) sendFailed = true;
        }
    });

    int received = 0;
    char expected[16];
    // Each message must be the decimal text of its own index and must carry the server's key; the
    // loop stops at the first gap or mismatch.
    for (; received < frames; ++received) {
        auto message = readNext(*client);
        if (!message) break;
        std::snprintf(expected, sizeof expected, "%d", received);
        if (textOf(*message) != expected || std::memcmp(message->key, sender.data(), 32) != 0) {
            ADD_FAILURE() << "message " << received << " was \"" << textOf(*message) << "\"";
            break;
        }
    }
    // Stops the flood early so that join does not wait for sends nobody will read.
    if (received < frames) sendFailed = true;  // stops the flood early
    flood.join();

    EXPECT_EQ(received, frames);
    // An empty read afterwards means no message came more than once.
    EXPECT_TRUE(client->readBytes().payload.empty()) << "more messages than frames";
    // Each frame advanced the receive counter exactly once.
    EXPECT_EQ(counter(*client, &ClientImpl::rxNonce), std::optional<std::uint64_t>(frames));
    client.reset();
}

}  // namespace
