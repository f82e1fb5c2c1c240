/*
 * Tests how received messages become screen lines and how the reader thread and shared state carry
 * them. receivedLine must give 64 lowercase hex digits of the 32-byte sender key, ": ", then the
 * decoded UTF-8 text or a placeholder. Over a fake client whose reads are counted and hooked,
 * readerThread and takeWaitingMessages are checked for poll counts, order, stopping when running
 * is cleared, and the redraw flag. addMessage is checked for keeping history and historyIsOwn
 * paired under two writer threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "linux/reader_thread.h"
#include "linux/shared_state.h"
#include "tests/linux/fake_client_test.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::wstring widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

struct Key {
    unsigned char bytes[32];
};

// Bytes 0 to 31 in order; their hex is ascendingHex.
Key ascendingKey() {
    Key key;
    for (int i = 0; i < 32; ++i) key.bytes[i] = static_cast<unsigned char>(i);
    return key;
}

Key uniformKey(unsigned char value) {
    Key key;
    std::fill(std::begin(key.bytes), std::end(key.bytes), value);
    return key;
}

const std::string ascendingHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

TEST(ReceivedLine, KeyPrefixAndDecodedText) {
    // Byte 0 is 0x80, byte 31 is 0x0A and the rest are 0xFF, so the prefix must be "80", 60 'f'
    // and "0a": high bytes unsigned and low ones zero-padded.
    Key mixed = uniformKey(0xFF);
    mixed.bytes[0] = 0x80;
    mixed.bytes[31] = 0x0A;
    std::string abHex;
    for (int i = 0; i < 32; ++i) abHex += "ab";

    struct Case {
        const char* name;
        Key key;
        Bytes payload;
        std::wstring expected;
    };
    // Only cut_off_sequence_alone expects no text after ": " rather than the placeholder.
    const Case cases[] = {
        {"ascending_key", ascendingKey(), {0x68, 0x69}, widen(ascendingHex + ": hi")},
        {"uniform_ab_is_lowercase", uniformKey(0xAB), {0x68, 0xC3, 0xA9}, widen(abHex + ": h") + L"\u00E9"},
        {"high_bytes_are_unsigned", mixed, {0x61}, widen("80" + std::string(60, 'f') + "0a: a")},
        {"emoji", ascendingKey(), {0xF0, 0x9F, 0x98, 0x80}, widen(ascendingHex + ": ") + L"\U0001F600"},
        {"cut_off_sequence_alone", ascendingKey(), {0xE2, 0x82}, widen(ascendingHex + ": ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(receivedLine(c.key.bytes, c.payload), c.expected);
    }
}

// The placeholder stands alone behind the prefix, also when the payload goes
// bad only after text that had already been decoded.
TEST(ReceivedLine, MalformedPayloadsShowAPlaceholder) {
    // 4096 valid bytes, then one bad byte: the placeholder still replaces all of the text.
    Bytes longTextThenBad(4096, 'a');
    longTextThenBad.push_back(0xFF);
    // Each payload breaks UTF-8 at a different point, some only after valid characters.
    const Bytes payloads[] = {
        {0xFF}, {0xC3, 0x28}, {0xC0, 0x80}, {0xED, 0xA0, 0x80}, {0xF4, 0x90, 0x80, 0x80},
        {'o', 'k', 0xFF},
        {0xC3, 0xA9, 0xC3, 0x28},
        {0xF0, 0x9F, 0x98, 0x80, 0x80},
        longTextThenBad,
    };
    for (std::size_t i = 0; i < std::size(payloads); ++i) {
        SCOPED_TRACE("payload " + std::to_string(i));
        EXPECT_EQ(receivedLine(ascendingKey().bytes, payloads[i]), widen(ascendingHex + ": <invalid UTF-8>"));
    }
}

class SharedStateTest : public FakeClientTest {
protected:
    void TearDown() override {
        // Clears running so any reader still looping ends, and joins it before the fake is torn
        // down.
        running = false;
        if (reader.joinable()) reader.join();
        FakeClientTest::TearDown();
    }

    // The reader clears running itself during its call number lastCall, so the
    // number of polls it makes is exact.
    void runReaderUntilCall(int lastCall) {
        // The hook sees the 1-based read number and clears running during that read.
        fake->onRead = [lastCall](int call) {
            if (call == lastCall) running = false;
        };
        // Started and joined at once: the thread ends only because the hook clears running.
        reader = std::thread(readerThread);
        reader.join();
    }

    std::thread reader;
};

TEST_F(SharedStateTest, ReaderTurnsMessagesIntoLines) {
    fake->push(ascendingKey().bytes, {0x68, 0x69});
    fake->push(uniformKey(2).bytes, {0xFF});
    // Two messages and stop at read 5: exactly 5 reads are expected, none after running went
    // false.
    runReaderUntilCall(5);

    EXPECT_EQ(fake->readCalls, 5) << "no poll after running was found false";
    std::string twoHex;
    for (int i = 0; i < 32; ++i) twoHex += "02";
    const std::vector<std::wstring> expected = {widen(ascendingHex + ": hi"), widen(twoHex + ": <invalid UTF-8>")};
    EXPECT_EQ(history, expected);
    EXPECT_EQ(historyIsOwn, (std::vector<bool>{false, false}));
    // Adding lines must set needRedraw.
    EXPECT_TRUE(needRedraw);
}

// An empty payload from readBytes means nothing is waiting: the core queues
// no message without something to show.
TEST_F(SharedStateTest, OnePassTakesEveryMessageWaiting) {
    struct Case {
        const char* name;
        std::vector<Bytes> queued;
        int stopAtPoll;                  // running is cleared during this poll; 0: never
        std::vector<std::string> texts;  // lines added, in order
        int polls;
    };
    std::vector<Bytes> burst;
    std::vector<std::string> burstTexts;
    for (int i = 0; i < 1000; ++i) {
        const std::string text = "m" + std::to_string(i);
        burst.emplace_back(text.begin(), text.end());
        burstTexts.push_back(text);
    }
    const Case cases[] = {
        {"burst_in_arrival_order", burst, 0, burstTexts, 1001},
        {"nothing_waiting", {}, 0, {}, 1},
        // Esc during a flood: the message in hand is added, then the pass ends.
        {"stopped_mid_burst", burst, 10, {burstTexts.begin(), burstTexts.begin() + 10}, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case re-runs SetUp, so read counts and history start from zero.
        FakeClientTest::SetUp();  // fresh globals and a fresh fake for each case
        for (const Bytes& payload : c.queued) fake->push(ascendingKey().bytes, payload);
        fake->onRead = [stop = c.stopAtPoll](int call) {
            if (call == stop) running = false;
        };

        // Called on this thread; it returns how many lines it added.
        EXPECT_EQ(takeWaitingMessages(), c.texts.size());
        EXPECT_EQ(fake->readCalls, c.polls);
        std::vector<std::wstring> expected;
        for (const auto& text : c.texts) expected.push_back(widen(ascendingHex + ": " + text));
        EXPECT_EQ(history, expected);
        EXPECT_EQ(historyIsOwn, std::vector<bool>(expected.size(), false));
    }
}

TEST_F(SharedStateTest, NothingWaitingLeavesTheRedrawFlagAlone) {
    // Three empty reads add no line, so needRedraw must stay false.
    runReaderUntilCall(3);
    EXPECT_TRUE(history.empty());
    EXPECT_FALSE(needRedraw);
}

TEST_F(SharedStateTest, ReaderEndsAtOnceWhenNotRunning) {
    // Cleared before start: the reader must not read at all.
    running = false;
    reader = std::thread(readerThread);
    reader.join();
    EXPECT_EQ(fake->readCalls, 0);
}

TEST_F(SharedStateTest, AddMessageKeepsFlagsBesideTheirLinesUnderContention) {
    constexpr int perThread = 2000;
    // Two writers with 2000 calls each, interleaved in any order; each flag must still sit beside
    // its own text.
    auto writer = [](bool own) {
        for (int i = 0; i < perThread; ++i) addMessage(own ? L"own" : L"other", own);
    };
    std::thread mine(writer, true);
    std::thread theirs(writer, false);
    mine.join();
    theirs.join();

    ASSERT_EQ(history.size(), 2u * perThread);
    ASSERT_EQ(historyIsOwn.size(), history.size());
    for (size_t i = 0; i < history.size(); ++i)
        ASSERT_EQ(history[i] == L"own", historyIsOwn[i]) << "line " << i;
    EXPECT_TRUE(needRedraw);
}

TEST_F(SharedStateTest, AddMessageStoresACopy) {
    std::wstring text = L"typed";
    addMessage(text, true);
    // Clearing the caller's string afterwards must not change the stored line.
    text.clear();
    EXPECT_EQ(history, std::vector<std::wstring>{L"typed"});
    EXPECT_EQ(historyIsOwn, std::vector<bool>{true});
}

}  // namespace
