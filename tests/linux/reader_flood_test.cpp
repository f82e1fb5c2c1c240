// The reader over the real core and a test server: messages with nothing to
// show, thousands of them ahead of and among real lines in one write, never
// cut a pass short, so every line that came is on its way to the screen at
// once.
#include <gtest/gtest.h>

#include <string>

#include "linux/reader_thread.h"
#include "linux/shared_state.h"
#include "tests/server/test_server.h"
#include "tests/support/case_name.h"
#include "tests/support/io_thread.h"
#include "tests/support/loopback.h"
#include "tests/support/make_client.h"
#include "tests/support/polling.h"

namespace {

using chat_test::Bytes;
using chat_test::Key32;

// One flood shape: name labels the case, lines is the count of real lines, and filler's before
// value is the number of filler frames sent ahead of each line.
struct Flood {
    std::string name;
    std::size_t lines;
    chat_test::BurstFiller filler;
};

// Only the name is printed, so gtest output needs no printer for BurstFiller.
void PrintTo(const Flood& c, std::ostream* out) { *out << c.name; }

class ReaderOverTheCore : public testing::TestWithParam<Flood> {
protected:
    // Ownership of the client moves into the shared client only after connect and the server-side
    // handshake succeed; core keeps a raw pointer for polling frame counts.
    void SetUp() override {
        chat_test::ServerOptions options;
        options.address = test_support::processLoopback();
        server = std::make_unique<chat_test::TestServer>(options);
        auto owned = test_support::makeClient(server->address(), server->publicKey());
        core = owned.get();
        ASSERT_EQ(core->connect(), Client::connected);
        ASSERT_TRUE(server->waitHandshake(0, test_support::bound));
        client = std::move(owned);
        // Shared globals are reset because other tests leave history, flags and running changed.
        history.clear();
        historyIsOwn.clear();
        running = true;
    }
    void TearDown() override {
        // The client is released before the server it is connected to.
        client.reset();
        server.reset();
        history.clear();
        historyIsOwn.clear();
        running = true;
    }

    std::unique_ptr<chat_test::TestServer> server;
    ClientImpl* core = nullptr;
};

TEST_P(ReaderOverTheCore, OnePassTakesEveryLinePastTheFiller) {
    const Flood& c = GetParam();
    Key32 sender;
    // Every key byte is 0x3c, so the expected prefix is "3c" repeated 32 times, 64 characters.
    sender.fill(0x3c);
    std::vector<Bytes> lines;
    std::vector<std::wstring> expected;
    for (std::size_t i = 0; i < c.lines; ++i) {
        const std::string text = "line " + std::to_string(i);
        lines.push_back(test_support::bytesOf(text));
        expected.push_back(std::wstring(64, L'\0') + L": " + std::wstring(text.begin(), text.end()));
        // Rebuilds that prefix: even positions '3', odd ones 'c'.
        for (std::size_t k = 0; k < 64; ++k) expected.back()[k] = k % 2 ? L'c' : L'3';
    }
    // The per-line callback does nothing; the burst must report 1.
    ASSERT_EQ(server->broadcastBurst(sender, lines, [](std::size_t) {}, c.filler), 1u);
    // Waits for every frame, fillers included: 200 lines with 10 fillers each is 200 × 11 = 2200
    // frames, and 1 line with 2000 is 2001.
    ASSERT_TRUE(test_support::waitFramesRead(*core, c.lines * (c.filler.before + 1))) << "the read loop did not read every frame";

    // A single call must take all the lines; fillers add nothing to the count.
    EXPECT_EQ(takeWaitingMessages(), c.lines);
    EXPECT_EQ(history, expected);
    // The sender is a peer, so no line is marked as the user's own.
    EXPECT_EQ(historyIsOwn, std::vector<bool>(c.lines, false));
}

INSTANTIATE_TEST_SUITE_P(Fillers, ReaderOverTheCore,
                         testing::Values(Flood{"EmptyPacketsBeforeOneLine", 1, {2000, false}},
                                         Flood{"UnopenableFramesBeforeOneLine", 1, {2000, true}},
                                         Flood{"EmptyPacketsAmongLines", 200, {10, false}},
                                         Flood{"UnopenableFramesAmongLines", 200, {10, true}}),
                         test_support::CaseName());

}  // namespace
