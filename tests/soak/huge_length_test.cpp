// A server that announces a frame of 4 GiB - 1 bytes, trickles a little of
// it and closes. The relay runs in its own process, so the resident memory
// sampled here is the client's: it may grow by what arrived, not by what was
// announced.
#include <algorithm>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/debug_log.h"
#include "tests/soak/soak_support.h"

namespace {

using namespace soak;

constexpr std::uint64_t trickledBytes = 256 * 1024;  // what the relay's fault mode sends
constexpr std::uint64_t slack = 8u << 20;

TEST(HugeLength, ReadLoopEndsHavingHeldOnlyWhatArrived) {
    TempDir dir;
    const std::string log = dir.path() + "/debug.log";
    ScopedEnv logTo(DebugLog::pathVariable, log);

    const std::string address = processLoopback(relayBlock);
    RelayProcess relay(address, {"--fault", "huge-length"});
    ASSERT_TRUE(relay.started()) << "chat-test-server did not start on " << address;
    auto client = makeClient(address, relay.publicKey());

    const std::uint64_t before = residentBytes();
    ASSERT_EQ(client->connect(), Client::connected);

    // The loop's end shows as its log closing; sample memory until then.
    std::uint64_t peak = before;
    const auto deadline = std::chrono::steady_clock::now() + 3 * bound;
    bool ended = false;
    while (std::chrono::steady_clock::now() < deadline) {
        peak = std::max(peak, residentBytes());
        if (!fileIsOpen(log)) {
            ended = true;
            break;
        }
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(ended) << "the read loop still runs after the server closed";
    EXPECT_TRUE(relay.waitLine("closed identity=").has_value()) << "the relay never finished its trickle";
    EXPECT_LE(peak, before + trickledBytes + slack)
        << "resident memory rose from " << before << " to " << peak << " bytes";

    EXPECT_EQ(counter(*client, &ClientImpl::rxNonce), std::optional<std::uint64_t>(0))
        << "a frame that never completed moved the counter";
    EXPECT_TRUE(client->readBytes().payload.empty());
    const auto lines = logLinesAfterKey(log, client->publicKey);
    ASSERT_TRUE(lines.has_value()) << "the log does not start with the key line";
    EXPECT_EQ(*lines, std::vector<std::string>{"reading "}) << "one \"reading \" line and no dump";

    client.reset();  // a clean destruction after the loop ended
}

}  // namespace
