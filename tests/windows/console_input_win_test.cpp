// What keys do: the console event a key arrives as, and its effect on the
// line being typed. Also the screen's stand-in size without a console.
#include <string>

#include <windows.h>

#include <gtest/gtest.h>

#include "linux/key_action.h"
#include "windows/console_keys.h"
#include "windows/console_screen.h"
#include "tests/windows/key_event.h"
#include "tests/support/case_name.h"

namespace {

// One console event, with the unit and repeat count typedUnitOf should give for it. unit is only
// checked when repeats is above zero.
struct EventCase {
    const char* name;
    INPUT_RECORD record;
    wchar_t unit;
    unsigned repeats;
};

// A zeroed record of the given non-key type, for events that must type nothing.
INPUT_RECORD otherEvent(WORD type) {
    INPUT_RECORD record{};
    record.EventType = type;
    return record;
}

class TypedUnitOf : public testing::TestWithParam<EventCase> {};

TEST_P(TypedUnitOf, Maps) {
    const TypedUnit typed = typedUnitOf(GetParam().record);
    EXPECT_EQ(typed.repeats, GetParam().repeats);
    // With no repeats nothing was typed, so the unit carries no meaning and is left unchecked.
    if (GetParam().repeats > 0) {
        EXPECT_EQ(typed.unit, GetParam().unit);
    }
}

// In these cases a zero repeat count counts as one press, and Esc gives 27 even with no character.
// A key release types nothing except the Alt release carrying an Alt+numpad character. A lone high
// surrogate passes through as a unit of its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, TypedUnitOf,
    testing::Values(EventCase{"letter_down", keyEvent(true, 'A', L'a'), L'a', 1},
                    EventCase{"letter_up_types_nothing", keyEvent(false, 'A', L'a'), 0, 0},
                    EventCase{"held_key_repeats", keyEvent(true, 'A', L'a', 3), L'a', 3},
                    EventCase{"repeat_count_zero_is_once", keyEvent(true, 'A', L'a', 0), L'a', 1},
                    EventCase{"arrow_has_no_character", keyEvent(true, VK_LEFT, 0), 0, 0},
                    EventCase{"function_key", keyEvent(true, VK_F1, 0), 0, 0},
                    EventCase{"shift_alone", keyEvent(true, VK_SHIFT, 0), 0, 0},
                    EventCase{"escape_with_character", keyEvent(true, VK_ESCAPE, 27), 27, 1},
                    EventCase{"escape_without_character", keyEvent(true, VK_ESCAPE, 0), 27, 1},
                    EventCase{"escape_up", keyEvent(false, VK_ESCAPE, 0), 0, 0},
                    EventCase{"enter", keyEvent(true, VK_RETURN, 13), 13, 1},
                    EventCase{"high_surrogate", keyEvent(true, 0, 0xD83D), 0xD83D, 1},
                    EventCase{"alt_numpad_character_on_alt_release", keyEvent(false, VK_MENU, 0xE9), 0xE9, 1},
                    EventCase{"mouse", otherEvent(MOUSE_EVENT), 0, 0},
                    EventCase{"focus", otherEvent(FOCUS_EVENT), 0, 0},
                    EventCase{"resize", otherEvent(WINDOW_BUFFER_SIZE_EVENT), 0, 0}),
    test_support::CaseName());

// The line before a key, the key code (-1 for no key), the action applyKey returns, and the line
// afterwards.
struct KeyCase {
    const char* name;
    std::wstring before;
    int key;
    KeyAction action;
    std::wstring after;
};

class ApplyKey : public testing::TestWithParam<KeyCase> {};

TEST_P(ApplyKey, ChangesTheLine) {
    std::wstring line = GetParam().before;
    // applyKey edits line in place, so both the returned action and the changed line are checked.
    EXPECT_EQ(applyKey({GetParam().key}, line), GetParam().action);
    EXPECT_EQ(line, GetParam().after);
}

// The two UTF-16 halves of one character above the basic plane. They show that an erase removes a
// whole pair but only one lone half.
const std::wstring high(1, static_cast<wchar_t>(0xD83D));
const std::wstring low(1, static_cast<wchar_t>(0xDE00));
const std::wstring pair = high + low;

// Enter or an erase on an empty line gives none rather than send or edited. Codes below 32 other
// than 8, 10, 13 and 27 are ignored, and 127 erases like 8. The other units shown, from space up
// to 0xFFFF, a lone surrogate included, are appended.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyKey,
    testing::Values(KeyCase{"no_key", L"ab", -1, KeyAction::idle, L"ab"},
                    KeyCase{"return_sends", L"ab", 13, KeyAction::send, L"ab"},
                    KeyCase{"line_feed_sends", L"ab", 10, KeyAction::send, L"ab"},
                    KeyCase{"enter_on_empty_line", L"", 13, KeyAction::none, L""},
                    KeyCase{"backspace_erases_one", L"ab", 8, KeyAction::edited, L"a"},
                    KeyCase{"delete_code_erases_one", L"ab", 127, KeyAction::edited, L"a"},
                    KeyCase{"erase_on_empty_line", L"", 8, KeyAction::none, L""},
                    KeyCase{"erase_takes_the_whole_pair", L"a" + pair, 8, KeyAction::edited, L"a"},
                    KeyCase{"erase_takes_one_pair_of_two", pair + pair, 127, KeyAction::edited, pair},
                    KeyCase{"erase_pair_after_a_lone_high_half", high + pair, 8, KeyAction::edited, high},
                    KeyCase{"erase_lone_high_half", L"a" + high, 8, KeyAction::edited, L"a"},
                    KeyCase{"erase_lone_low_half", L"a" + low, 8, KeyAction::edited, L"a"},
                    KeyCase{"erase_pair_on_its_own", pair, 8, KeyAction::edited, L""},
                    KeyCase{"escape_quits_keeping_text", L"typed", 27, KeyAction::quit, L"typed"},
                    KeyCase{"space", L"a", 32, KeyAction::edited, L"a "},
                    KeyCase{"tilde", L"", 126, KeyAction::edited, L"~"},
                    KeyCase{"tab_ignored", L"a", 9, KeyAction::none, L"a"},
                    KeyCase{"nul_ignored", L"a", 0, KeyAction::none, L"a"},
                    KeyCase{"unit_separator_ignored", L"a", 31, KeyAction::none, L"a"},
                    KeyCase{"e_acute", L"", 0xE9, KeyAction::edited, L"\u00e9"},
                    KeyCase{"first_above_ascii", L"", 128, KeyAction::edited, std::wstring(1, wchar_t(128))},
                    KeyCase{"high_surrogate_inserted", L"a", 0xD83D, KeyAction::edited, L"a" + high},
                    KeyCase{"last_unit", L"", 0xFFFF, KeyAction::edited, std::wstring(1, wchar_t(0xFFFF))}),
    test_support::CaseName());

// Standard output of these tests is a pipe or a file, never a console.
class NoConsole : public testing::Test {
protected:
    // getConsoleSize and getKey read the shared hStdOut and hStdIn handles. They are saved here
    // and restored in TearDown, so that later tests see the real handles.
    void SetUp() override {
        savedOut = hStdOut;
        savedIn = hStdIn;
        // The pipe gives handles that are valid but are not a console.
        ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    }
    void TearDown() override {
        hStdOut = savedOut;
        hStdIn = savedIn;
        CloseHandle(readEnd);
        CloseHandle(writeEnd);
    }
    HANDLE savedOut = nullptr, savedIn = nullptr, readEnd = nullptr, writeEnd = nullptr;
};

TEST_F(NoConsole, DrawingLaysOutForEightyByTwentyFive) {
    // A pipe, a null handle and INVALID_HANDLE_VALUE must all give the 80 by 25 fallback size.
    for (HANDLE output : {writeEnd, static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
        hStdOut = output;
        const COORD size = getConsoleSize();
        EXPECT_EQ(size.X, 80);
        EXPECT_EQ(size.Y, 25);
    }
}

TEST_F(NoConsole, GetKeyReturnsAtOnceWithNothing) {
    DWORD written = 0;
    // These bytes can be read from readEnd, but they are not console input records, so getKey must
    // return -1 at once instead of blocking or decoding them.
    ASSERT_TRUE(WriteFile(writeEnd, "abc", 3, &written, nullptr));  // bytes, not console events
    hStdIn = readEnd;
    EXPECT_EQ(getKey(), -1);
    // A null input handle also gives -1.
    hStdIn = nullptr;
    EXPECT_EQ(getKey(), -1);
}

}  // namespace
