// The connect deadline holds whatever step the attempt is in: a server whose
// accept queue is full drops the SYN, so the TCP connect would wait for the
// operating system's own time-out; a lookup can run on after the deadline,
// and after the client, since a getaddrinfo under way cannot be stopped.
#include <sys/socket.h>

#include <future>
#include <thread>

#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include "tests/integration/harness.h"
#include "tests/integration/wrapped_calls.h"

using namespace harness;

namespace {

// A listener that never accepts, with its queue filled by a few pending
// connects, so every further connect hangs.
std::vector<OwnedSocket> fullListener(const std::string& address) {
    std::vector<OwnedSocket> held;
    held.push_back(listenOn(address, 0));
    if (!held[0].valid()) return {};
    const sockaddr_in where = chatEndpoint(address);
    for (int i = 0; i < 4; ++i) {
        held.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        ::connect(held.back().fd(), reinterpret_cast<const sockaddr*>(&where), sizeof where);
    }
    return held;
}

TEST(ConnectDeadline, EndsAHangingConnectWithConnectFailed) {
    const std::string address = processLoopback();
    const auto held = fullListener(address);
    ASSERT_FALSE(held.empty()) << "cannot listen on " << address;

    chat_test::Key32 anyKey{};
    anyKey[0] = 1;
    auto client = makeClient(address, anyKey);
    client->connectTimeout = std::chrono::milliseconds(500);

    testing::internal::CaptureStdout();
    EXPECT_EQ(client->connect(), Client::connectFailed);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no hello was written";
}

TEST(ConnectDeadline, EndsTheAttemptWhileTheLookupStillRuns) {
    chat_test::TestServer server(serverOptions());
    auto client = makeClient(server.address(), server.publicKey());
    client->connectTimeout = std::chrono::milliseconds(100);

    wrapped::HeldLookups held;
    testing::internal::CaptureStdout();
    auto attempt = std::async(std::launch::async, [&client] { return client->connect(); });
    ASSERT_EQ(attempt.wait_for(bound), std::future_status::ready);
    EXPECT_TRUE(held.oneStillRunning()) << "connect() waited for the lookup instead of its deadline";
    EXPECT_EQ(attempt.get(), Client::connectFailed);

    // The program ends at the bound too: the client goes while its lookup
    // still runs, without waiting for it.
    auto destroyed = std::async(std::launch::async, [&client] { client.reset(); });
    EXPECT_EQ(destroyed.wait_for(1s), std::future_status::ready) << "destroying the client waited for the lookup";
    EXPECT_TRUE(held.oneStillRunning());
    destroyed.wait();

    // The answer that comes after the deadline, and after the client, must
    // touch nothing and open no connection.
    held.release();
    ASSERT_TRUE(held.waitAnswered(bound));
    EXPECT_FALSE(server.waitConnections(1, 500ms)) << "connected after the deadline";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no hello was written";
}

// A connect that the system reports made at once has its completion queued
// rather than awaited, so the deadline's handler can run between the start of
// the connect and its completion. The io thread is held twice: while the
// lookup's answer is queued, and then behind that answer until the deadline
// has passed. It then handles the answer and starts the connect before it
// sees the expired deadline, whose handler comes ahead of the connect's
// completion in the same pass: the connection is made after the bound and
// must be closed unused.
TEST(ConnectDeadline, AConnectMadeInTheDeadlinesPassIsClosedUnused) {
    chat_test::TestServer server(serverOptions());
    wrapped::HeldLookups lookup;
    wrapped::ConnectsMadeAtOnce atOnce;
    auto client = makeClient(server.address(), server.publicKey());
    constexpr auto timeout = 1s;  // far more than the steps before the second hold take
    client->connectTimeout = timeout;

    testing::internal::CaptureStdout();
    auto attempt = std::async(std::launch::async, [&client] { return client->connect(); });
    ASSERT_TRUE(lookup.waitStarted(bound));
    // The deadline started before the lookup did, so it has passed once the
    // second hold has lasted `timeout`.
    auto holding = std::make_shared<std::promise<void>>();
    std::future<void> ioThreadHeld = holding->get_future();
    ClientImpl* target = client.get();
    boost::asio::post(target->ioContext, [target, &lookup, holding, timeout] {
        holding->set_value();
        EXPECT_TRUE(lookup.waitLookupThreadsEnded(bound));  // its answer is queued behind this task now
        boost::asio::post(target->ioContext, [timeout] { std::this_thread::sleep_for(timeout + 10ms); });
    });
    ASSERT_EQ(ioThreadHeld.wait_for(bound), std::future_status::ready);
    lookup.release();

    const bool ended = attempt.wait_for(bound) == std::future_status::ready;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no hello was written";
    ASSERT_TRUE(ended);
    EXPECT_EQ(attempt.get(), Client::connectFailed);
    // The connection was made, and the client closed it with nothing sent.
    const auto end = server.waitEnd(0, bound);
    ASSERT_TRUE(end) << "no connection was made, or it was left open";
    EXPECT_TRUE(end->eof) << end->error;
    EXPECT_FALSE(end->byServer);
}

}  // namespace
