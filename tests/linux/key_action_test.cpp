/*
 * Runs table-driven tests of applyKey. Each case starts from a line of text, applies one KeyPress,
 * and checks both the KeyAction returned and the line left afterwards. Printable, Latin-1 and
 * astral characters are appended. Enter (10 or keypad KEY_ENTER) sends only a non-empty line, and
 * erase (8, 127 or keypad KEY_BACKSPACE) removes one code point. Esc quits with the text kept, and
 * resize asks for a redraw. Other keypad codes and control characters leave the line alone.
 */
#include <gtest/gtest.h>

#include <string>

#include <curses.h>

#include "linux/key_action.h"

namespace {

// One row of the table: the starting line, the key, and what applyKey must return and leave in the
// line.
struct KeyCase {
    const char* name;
    std::wstring before;
    // Braced as {code, keypad}; the flag alone separates a keypad code from a typed character of
    // the same value.
    KeyPress key;
    KeyAction action;
    std::wstring after;
};

// Empty lines pin down the no-op results: Enter and erase on L"" give KeyAction::none, not edited
// or send.
const KeyCase keyCases[] = {
    {"no_key", L"ab", {-1, false}, KeyAction::idle, L"ab"},
    {"printable", L"a", {'b', false}, KeyAction::edited, L"ab"},
    {"space_and_tilde", L"", {' ', false}, KeyAction::edited, L" "},
    {"tilde", L"", {'~', false}, KeyAction::edited, L"~"},
    {"enter_sends", L"hi", {10, false}, KeyAction::send, L"hi"},
    {"enter_on_empty", L"", {10, false}, KeyAction::none, L""},
    {"keypad_enter_sends", L"hi", {KEY_ENTER, true}, KeyAction::send, L"hi"},
    {"backspace_8", L"ab", {8, false}, KeyAction::edited, L"a"},
    {"delete_127", L"ab", {127, false}, KeyAction::edited, L"a"},
    {"keypad_backspace", L"ab", {KEY_BACKSPACE, true}, KeyAction::edited, L"a"},
    {"erase_on_empty", L"", {127, false}, KeyAction::none, L""},
    {"keypad_backspace_on_empty", L"", {KEY_BACKSPACE, true}, KeyAction::none, L""},
    {"erase_removes_one_code_point", L"a\U0001F600", {127, false}, KeyAction::edited, L"a"},
    {"escape_quits_with_text", L"unsent", {27, false}, KeyAction::quit, L"unsent"},
    {"resize_redraws", L"x", {KEY_RESIZE, true}, KeyAction::redraw, L"x"},
    {"cursor_key_ignored", L"x", {KEY_LEFT, true}, KeyAction::none, L"x"},
    {"function_key_ignored", L"x", {KEY_F(1), true}, KeyAction::none, L"x"},
    {"lowest_keypad_code_ignored", L"x", {KEY_MIN, true}, KeyAction::none, L"x"},
    {"tab_ignored", L"x", {9, false}, KeyAction::none, L"x"},
    {"carriage_return_ignored", L"x", {13, false}, KeyAction::none, L"x"},
    {"nul_ignored", L"x", {0, false}, KeyAction::none, L"x"},
    {"control_31_ignored", L"x", {31, false}, KeyAction::none, L"x"},
    {"latin1_inserted", L"", {0xE9, false}, KeyAction::edited, L"\u00E9"},
    {"stray_byte_inserted", L"", {0xA9, false}, KeyAction::edited, L"\u00A9"},
    // Typed characters share values with keypad codes; only the flag tells them apart.
    {"character_equal_to_keypad_backspace", L"", {KEY_BACKSPACE, false}, KeyAction::edited, L"\u0107"},
    {"character_equal_to_resize", L"", {KEY_RESIZE, false}, KeyAction::edited, std::wstring(1, KEY_RESIZE)},
    {"emoji_inserted", L"", {0x1F600, false}, KeyAction::edited, L"\U0001F600"},
};

TEST(KeyAction, Table) {
    for (const auto& c : keyCases) {
        // All cases run in one test, so the trace names the failing row in gtest's output.
        SCOPED_TRACE(c.name);
        // A copy, since applyKey edits the line in place and the table is const.
        std::wstring line = c.before;
        // Both the returned action and the edited line are checked, because send and quit must
        // leave the text as it was.
        EXPECT_EQ(applyKey(c.key, line), c.action);
        EXPECT_EQ(line, c.after);
    }
}

}  // namespace
