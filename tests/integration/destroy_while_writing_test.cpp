// Destroying a client whose write loop is stuck: the peer reads nothing, so a
// large frame fills the connection's buffers and its write never completes.
#include <sys/socket.h>

#include <future>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <gtest/gtest.h>

#include "tests/integration/harness.h"

using namespace harness;

namespace {

bool outgoingQueueEmpty(ClientImpl& client) {
    std::lock_guard<std::mutex> lock(client.outMutex);
    return client.outQueue.empty();
}

TEST(DestroyWhileWriting, ClosingTaskAbortsAWriteThatCannotFinish) {
    const std::string address = processLoopback();
    const OwnedSocket listener = listenOn(address, 1);
    ASSERT_TRUE(listener.valid()) << "cannot listen on " << address;

    auto client = std::make_unique<ClientImpl>();
    unsigned char publicKey[32], secretKey[64];
    client->genKeys(publicKey, secretKey);
    // Connected before the io thread is handed any work, so only this thread
    // touches the socket until the write loop starts.
    client->tcpSocket.connect(
        boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address(address), 8081));
    OwnedSocket peer(::accept(listener.fd(), nullptr, nullptr));
    ASSERT_TRUE(peer.valid());
    std::fill(std::begin(client->txKey), std::end(client->txKey), 0x42);
    std::fill(std::begin(client->txNonce), std::end(client->txNonce), 0);
    boost::asio::co_spawn(client->ioContext, client->writeHandler_(), boost::asio::detached);

    std::vector<unsigned char> large(64 * 1024 * 1024, 0x61);
    client->sendBytesBroadcast(large);
    // Taken off the queue: its frame is being written and will never finish.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!outgoingQueueEmpty(*client) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(outgoingQueueEmpty(*client));
    client->sendBytesBroadcast(large);  // waits behind it, never sent

    auto destroyed = std::async(std::launch::async, [&client] { client.reset(); });
    EXPECT_EQ(destroyed.wait_for(bound), std::future_status::ready) << "the destructor is stuck behind the write";
    destroyed.wait();

    // The peer sees the connection end after the part of the frame that fitted.
    const timeval readBound{10, 0};
    ::setsockopt(peer.fd(), SOL_SOCKET, SO_RCVTIMEO, &readBound, sizeof readBound);
    char buffer[65536];
    ssize_t got = 0;
    std::size_t total = 0;
    while ((got = ::recv(peer.fd(), buffer, sizeof buffer, 0)) > 0) total += static_cast<std::size_t>(got);
    EXPECT_EQ(got, 0) << "an orderly end of stream after the shutdown";
    EXPECT_GT(total, 4u);
    EXPECT_LT(total, large.size() + 4 + 53);
}

}  // namespace
