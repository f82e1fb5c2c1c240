// The handshake as the server sees it, and every way the server's side of it
// can go wrong.
#include <atomic>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include "tests/integration/harness.h"

using namespace harness;
using chat_test::Fault;
using chat_test::Key32;
using chat_test::Proof;
using chat_test::Smallest;
using chat_test::TestServer;

namespace {

// Before connect(): the io thread has no work yet, so this thread may write them.
void fillCounters(ClientImpl& client, unsigned char value) {
    std::memset(client.rxNonce, value, sizeof client.rxNonce);
    std::memset(client.txNonce, value, sizeof client.txNonce);
}

// Read on the io thread: once connect() has returned, the counters are the loops'.
bool countersAre(ClientImpl& client, unsigned char value) {
    auto same = std::make_shared<bool>(true);
    const bool answered = onIoThread(client, [&client, value, same] {
        for (unsigned char byte : client.rxNonce) *same = *same && byte == value;
        for (unsigned char byte : client.txNonce) *same = *same && byte == value;
    });
    return answered && *same;
}

TEST(Handshake, WithoutProofAsTheServerSeesIt) {
    TestServer server(serverOptions());
    auto client = makeClient(server.address(), server.publicKey());
    fillCounters(*client, 0xAA);

    testing::internal::CaptureStdout();
    const auto code = client->connect();
    const std::string printed = testing::internal::GetCapturedStdout();

    ASSERT_EQ(code, Client::connected);
    EXPECT_EQ(printed, "CLIENT: Sending packet size = 213\n");
    EXPECT_TRUE(countersAre(*client, 0));

    auto hello = server.waitHello(0, bound);
    ASSERT_TRUE(hello);
    EXPECT_TRUE(hello->accepted()) << hello->rejection;
    EXPECT_TRUE(hello->signatureOk);
    EXPECT_EQ(hello->identity, keyOf(client->publicKey));
    EXPECT_EQ(hello->kxPublicKey, keyOf(client->kxPublicKey));
    EXPECT_EQ(hello->fixedWord, 1u);
    EXPECT_EQ(hello->powFlag, 0);
    EXPECT_EQ(hello->powNonce, Key32{});
    EXPECT_EQ(hello->proof, Proof::none);
    EXPECT_TRUE(server.waitHandshake(0, bound));
}

// The search's answer must be the smallest passing counter, and a function of
// the two public keys alone.
TEST(HandshakeSlow, ProofOfWorkIsSmallestAndRepeatable) {
    chat_test::ServerOptions options = serverOptions();
    options.policy.checkSmallest = true;
    options.policy.requireProof = true;
    TestServer server(options);
    auto first = makeClient(server.address(), server.publicKey(), true);
    first->replyTimeout = std::chrono::minutes(5);  // the server scans every smaller counter first
    ASSERT_EQ(first->connect(), Client::connected);
    auto hello = server.waitHello(0, bound);
    ASSERT_TRUE(hello);
    EXPECT_TRUE(hello->accepted()) << hello->rejection;
    EXPECT_EQ(hello->powFlag, 1);
    EXPECT_EQ(hello->proof, Proof::ok);
    EXPECT_EQ(hello->smallest, Smallest::yes);

    TestServer plain(serverOptions(Fault::none, 1));
    auto second = makeClient(plain.address(), plain.publicKey(), true);
    unsigned char secretKey[64];
    std::memcpy(secretKey, first->secretKey, sizeof secretKey);
    second->setClient(first->publicKey, secretKey);
    std::memcpy(second->kxPublicKey, first->kxPublicKey, 32);
    std::memcpy(second->kxSecretKey, first->kxSecretKey, 32);
    ASSERT_EQ(second->connect(), Client::connected);
    auto again = plain.waitHello(0, bound);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->proof, Proof::ok);
    EXPECT_EQ(again->powNonce, hello->powNonce);
}

struct ReplyFault {
    Fault fault;
    bool expectRejected;  // handshakeRejected; otherwise some other failure code
    int countersAfter;    // byte the counters hold afterwards: 0 zeroed, 0xAA untouched
};

void PrintTo(const ReplyFault& c, std::ostream* out) {
    *out << chat_test::faultName(c.fault);
}

class FaultyReply : public testing::TestWithParam<ReplyFault> {};

TEST_P(FaultyReply, EndsWithItsCodeAndNoLoops) {
    const ReplyFault& c = GetParam();
    TempDir dir;
    const std::string logPath = dir.path() + "/debug.log";
    ScopedEnv log("CHAT_CLIENT_DEBUG_LOG", logPath);
    TestServer server(serverOptions(c.fault));
    auto client = makeClient(server.address(), server.publicKey());
    fillCounters(*client, 0xAA);

    testing::internal::CaptureStdout();
    const auto code = client->connect();
    const std::string printed = testing::internal::GetCapturedStdout();

    if (c.expectRejected)
        EXPECT_EQ(code, Client::handshakeRejected);
    else
        EXPECT_NE(code, Client::connected);
    EXPECT_EQ(printed, "CLIENT: Sending packet size = 213\n") << "the hello had been written";
    EXPECT_TRUE(countersAre(*client, static_cast<unsigned char>(c.countersAfter)));
    EXPECT_FALSE(std::filesystem::exists(logPath)) << "no read loop may run";
    auto hello = server.waitHello(0, bound);
    ASSERT_TRUE(hello);
    EXPECT_TRUE(hello->accepted()) << "the fault lies in the reply, not the hello";
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultyReply,
                         testing::Values(ReplyFault{Fault::badReply, true, 0xAA},
                                         ReplyFault{Fault::zeroKxKey, true, 0},
                                         ReplyFault{Fault::closeAfterHello, false, 0xAA},
                                         ReplyFault{Fault::shortReply, false, 0xAA},
                                         ReplyFault{Fault::noReply, false, 0xAA}),
                         FaultParamName());

// The reply and its deadline become ready in the same pass of the io thread:
// the io thread is held up while the reply arrives and the deadline passes.
// The io thread then completes the read first (ready sockets come before
// expired timers), so the handshake stands, and the deadline must not touch
// the connection afterwards: the read loop's first read is not cancelled.
constexpr std::chrono::milliseconds shortReplyTimeout{100};

TEST(ReplyDeadline, ActsOnlyWhileTheReplyIsAwaited) {
    std::atomic<ClientImpl*> target{nullptr};
    auto held = std::make_shared<std::promise<void>>();
    std::future<void> ioThreadHeld = held->get_future();
    chat_test::ServerEvents events;
    events.onHello = [&target, held, &ioThreadHeld](std::size_t, const chat_test::HelloRecord&) {
        ClientImpl* client = target.load();
        // The hello's write has completed, so its completion is queued on the
        // io thread; a task that the io thread posts from there runs after
        // it, when the handshake awaits the reply with the deadline armed.
        boost::asio::post(client->ioContext, [client, held] {
            boost::asio::post(client->ioContext, [client, held] {
                held->set_value();
                const auto start = std::chrono::steady_clock::now();
                boost::system::error_code ignored;
                while (std::chrono::steady_clock::now() - start < bound &&
                       (std::chrono::steady_clock::now() - start < 2 * shortReplyTimeout ||
                        client->tcpSocket.available(ignored) < serverReplySize))
                    std::this_thread::sleep_for(5ms);
            });
        });
        ioThreadHeld.wait_for(bound);  // the reply goes out once this returns
    };
    TestServer server(serverOptions(), events);
    auto client = makeClient(server.address(), server.publicKey());
    client->replyTimeout = shortReplyTimeout;
    target = client.get();

    testing::internal::CaptureStdout();
    const auto code = client->connect();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(code, Client::connected);
    ASSERT_EQ(ioThreadHeld.wait_for(0s), std::future_status::ready) << "the io thread was not held up";
    ASSERT_TRUE(server.waitHandshake(0, bound));

    const auto payload = bytesOf("after the reply");
    ASSERT_TRUE(server.sendPacket(0, 2, Key32{4}, payload));
    auto message = readNext(*client);
    ASSERT_TRUE(message) << "the read loop's first read was cancelled";
    EXPECT_EQ(message->payload, payload);
}

}  // namespace
