// getKey against a real console input buffer: the events are put there with
// WriteConsoleInputW, as a keyboard would. Needs a console on standard input
// (run_in_console.sh gives it one).
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "windows/console_keys.h"
#include "windows/console_screen.h"
#include "tests/windows/key_event.h"

namespace {

INPUT_RECORD mouse() {
    INPUT_RECORD record{};
    record.EventType = MOUSE_EVENT;
    return record;
}

class ConsoleKeys : public testing::Test {
protected:
    // Fails at once unless standard input is a console. It then empties both the console's buffer
    // and any keys getKey still holds from earlier events, so each test starts with nothing
    // pending.
    void SetUp() override {
        hStdIn = GetStdHandle(STD_INPUT_HANDLE);
        DWORD mode = 0;
        ASSERT_TRUE(GetConsoleMode(hStdIn, &mode)) << "standard input must be a console";
        FlushConsoleInputBuffer(hStdIn);
        while (getKey() != -1) {
        }
    }

    // Writes the records into the console's input buffer, as a keyboard would.
    void put(const std::vector<INPUT_RECORD>& records) {
        DWORD written = 0;
        ASSERT_TRUE(WriteConsoleInputW(hStdIn, records.data(), static_cast<DWORD>(records.size()), &written));
    }

    std::vector<int> keysUntilNone() {
        std::vector<int> keys;
        // Capped at 100 keys, so a getKey that never returns -1 ends the test instead of hanging
        // it.
        for (int k = getKey(); k != -1 && keys.size() < 100; k = getKey()) keys.push_back(k);
        return keys;
    }

    // Counts only events still in the console buffer, not repeats that getKey has already read and
    // holds.
    DWORD waiting() {
        DWORD count = 0;
        GetNumberOfConsoleInputEvents(hStdIn, &count);
        return count;
    }
};

TEST_F(ConsoleKeys, EmptyBufferGivesNoKey) {
    EXPECT_EQ(getKey(), -1);
    EXPECT_EQ(getKey(), -1);
}

TEST_F(ConsoleKeys, CharactersInOrderOthersDropped) {
    put({keyEvent(true, 'A', L'a'), keyEvent(false, 'A', L'a'),
         keyEvent(true, VK_LEFT, 0), keyEvent(false, VK_LEFT, 0),  // an arrow: nothing typed
         keyEvent(true, VK_F1, 0), mouse(),
         keyEvent(true, 'B', L'b', 3),  // held down: three of it
         keyEvent(true, VK_ESCAPE, 0),  // Esc as a terminal's console reports it
         keyEvent(true, 0, 0xD83D), keyEvent(true, 0, 0xDE00), keyEvent(true, VK_RETURN, 13)});
    EXPECT_EQ(keysUntilNone(), (std::vector<int>{'a', 'b', 'b', 'b', 27, 0xD83D, 0xDE00, 13}));
    EXPECT_EQ(waiting(), 0u);
}

// The first read drains both events. The second x stays held inside getKey, and the z put in later
// comes after the held x and y.
TEST_F(ConsoleKeys, RepeatsAreHandedOutBeforeLaterEvents) {
    put({keyEvent(true, 'X', L'x', 2), keyEvent(true, 'Y', L'y')});
    EXPECT_EQ(getKey(), 'x');
    EXPECT_EQ(waiting(), 0u) << "one read takes every event waiting";
    put({keyEvent(true, 'Z', L'z')});
    EXPECT_EQ(getKey(), 'x');
    EXPECT_EQ(getKey(), 'y');
    EXPECT_EQ(getKey(), 'z');
    EXPECT_EQ(getKey(), -1);
}

// A paste: more events than one read takes, keys and releases mixed.
TEST_F(ConsoleKeys, MoreEventsThanOneReadTakesComeInOrder) {
    std::vector<INPUT_RECORD> records;
    std::vector<int> typed;
    // 1400 events, each press followed by its release. Only the presses type a letter, cycling
    // through the alphabet in steps of seven.
    for (int i = 0; i < 700; ++i) {
        const wchar_t c = static_cast<wchar_t>(L'a' + (i * 7) % 26);
        records.push_back(keyEvent(true, 'A', c));
        records.push_back(keyEvent(false, 'A', c));
        typed.push_back(c);
    }
    put(records);
    std::vector<int> keys;
    // Capped at twice the expected count, so extra keys show up as a mismatch instead of an
    // endless loop.
    for (int k = getKey(); k != -1 && keys.size() < 2 * typed.size(); k = getKey()) keys.push_back(k);
    EXPECT_EQ(keys, typed);
    EXPECT_EQ(waiting(), 0u);
}

TEST_F(ConsoleKeys, EventsWithoutCharactersAreConsumed) {
    put({keyEvent(true, VK_SHIFT, 0), keyEvent(true, VK_UP, 0), keyEvent(false, VK_UP, 0), mouse()});
    EXPECT_EQ(getKey(), -1);
    EXPECT_EQ(waiting(), 0u);
}

// primeKeyInput leaves exactly one event in the buffer. getKey consumes it without giving a key,
// and a real key afterwards still comes through.
TEST_F(ConsoleKeys, PrimingTypesNothing) {
    primeKeyInput();
    EXPECT_EQ(waiting(), 1u);
    EXPECT_EQ(getKey(), -1);
    EXPECT_EQ(waiting(), 0u);
    put({keyEvent(true, 'Q', L'q')});
    EXPECT_EQ(getKey(), 'q');
}

}  // namespace
