// Two clients chat through the relay program, 10,000 messages each way,
// interleaved. The relay runs in its own process, so the resident memory
// measured here is the clients' alone.
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/soak/soak_support.h"

// The soak measures resident memory: freed blocks held back by
// AddressSanitizer's quarantine would look like growth.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=0"; }

namespace {

using namespace soak;

constexpr int messagesEachWay = 10000;
constexpr int window = 100;          // messages each way in flight at once
constexpr int warmUpMessages = 1000;  // memory is compared with its size here
constexpr std::uint64_t memoryBound = 4u << 20;

std::string text(char who, int n) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%c says %06d", who, n);
    return buffer;
}

// Takes the next `count` messages from one client, which must be the peer's
// messages first..first+count-1, in order, each from the peer's key.
void expectNext(ClientImpl& receiver, const ClientImpl& sender, char who, int first, int count) {
    for (int n = first; n < first + count; ++n) {
        auto message = readNext(receiver);
        ASSERT_TRUE(message.has_value()) << "message " << n << " from " << who << " never came";
        const std::string expected = text(who, n);
        ASSERT_EQ(std::string(message->payload.begin(), message->payload.end()), expected);
        ASSERT_EQ(std::memcmp(message->key, sender.publicKey, 32), 0) << "sender key of message " << n;
    }
}

TEST(Soak, TenThousandMessagesEachWayArriveOnceInOrderWithoutGrowth) {
    const std::string address = processLoopback(relayBlock);
    RelayProcess relay(address);
    ASSERT_TRUE(relay.started()) << "chat-test-server did not start on " << address;

    auto alice = makeClient(address, relay.publicKey());
    auto bob = makeClient(address, relay.publicKey());
    ASSERT_EQ(alice->connect(), Client::connected);
    ASSERT_EQ(bob->connect(), Client::connected);

    std::uint64_t warmedUp = 0;
    for (int first = 0; first < messagesEachWay; first += window) {
        for (int n = first; n < first + window; ++n) {
            std::vector<unsigned char> fromAlice = bytesOf(text('a', n));
            std::vector<unsigned char> fromBob = bytesOf(text('b', n));
            alice->sendBytesBroadcast(fromAlice);
            bob->sendBytesBroadcast(fromBob);
        }
        ASSERT_NO_FATAL_FAILURE(expectNext(*bob, *alice, 'a', first, window));
        ASSERT_NO_FATAL_FAILURE(expectNext(*alice, *bob, 'b', first, window));
        if (first + window == warmUpMessages) warmedUp = residentBytes();
    }
    const std::uint64_t after = residentBytes();
    RecordProperty("resident_after_warm_up", std::to_string(warmedUp));
    RecordProperty("resident_at_end", std::to_string(after));

    EXPECT_TRUE(alice->readBytes().payload.empty()) << "a message arrived twice or from nowhere";
    EXPECT_TRUE(bob->readBytes().payload.empty()) << "a message arrived twice or from nowhere";
    // Every frame in each direction moved its counter exactly once.
    EXPECT_EQ(counter(*alice, &ClientImpl::txNonce), std::optional<std::uint64_t>(messagesEachWay));
    EXPECT_EQ(counter(*alice, &ClientImpl::rxNonce), std::optional<std::uint64_t>(messagesEachWay));
    EXPECT_EQ(counter(*bob, &ClientImpl::txNonce), std::optional<std::uint64_t>(messagesEachWay));
    EXPECT_EQ(counter(*bob, &ClientImpl::rxNonce), std::optional<std::uint64_t>(messagesEachWay));

    EXPECT_LE(after, warmedUp + memoryBound)
        << "resident memory grew from " << warmedUp << " to " << after << " bytes after the warm-up";
}

}  // namespace
