// What follows an ESC: the Esc key alone, or a sequence read whole, leaving
// the keys after it untouched.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include <curses.h>

#include "linux/escape_sequence.h"
#include "tests/support/case_name.h"

namespace {

struct EscapeCase {
    const char* name;
    std::vector<int> waiting;  // what was waiting after the ESC
    EscapeKind kind;
    std::vector<int> left;     // what the next keys read
};

// ESC [ and `parameters` parameter bytes that never end.
std::vector<int> csiOf(int parameters) {
    std::vector<int> bytes(1, '[');
    bytes.insert(bytes.end(), static_cast<std::size_t>(parameters), '1');
    return bytes;
}

const std::vector<EscapeCase> escapeCases = {
    {"nothing_waiting_is_esc", {}, EscapeKind::escKey, {}},
    {"esc_pressed_twice", {0x1B}, EscapeKind::escKey, {}},
    {"alt_letter", {'b', 'x'}, EscapeKind::unknownKey, {'x'}},
    {"alt_backspace", {0x7F, 'x'}, EscapeKind::unknownKey, {'x'}},
    {"alt_enter", {'\n', 'x'}, EscapeKind::unknownKey, {'x'}},
    {"alt_with_a_two_byte_character", {0xC3, 0xA9, 'x'}, EscapeKind::unknownKey, {'x'}},
    {"alt_with_a_four_byte_character", {0xF0, 0x9F, 0x98, 0x80, 'x'}, EscapeKind::unknownKey, {'x'}},
    {"alt_with_a_cut_character_keeps_what_follows", {0xC3, 'x'}, EscapeKind::unknownKey, {'x'}},
    {"home_as_csi_1_tilde", {'[', '1', '~', 'x'}, EscapeKind::unknownKey, {'x'}},
    {"end_as_csi_4_tilde", {'[', '4', '~'}, EscapeKind::unknownKey, {}},
    {"focus_in", {'[', 'I', 'x'}, EscapeKind::unknownKey, {'x'}},
    {"focus_out", {'[', 'O', 'x'}, EscapeKind::unknownKey, {'x'}},
    {"plain_mode_cursor_key", {'[', 'A', 'A'}, EscapeKind::unknownKey, {'A'}},
    {"alt_shift_cursor_key", {'[', '1', ';', '4', 'C', 'x'}, EscapeKind::unknownKey, {'x'}},
    {"application_mode_cursor_key", {'O', 'A', 'x'}, EscapeKind::unknownKey, {'x'}},
    {"alt_shift_o_alone", {'O'}, EscapeKind::unknownKey, {}},
    {"alt_bracket_alone", {'['}, EscapeKind::unknownKey, {}},
    {"alt_with_a_key_that_sends_a_sequence", {0x1B, '[', 'A', 'x'}, EscapeKind::unknownKey, {'x'}},
    {"alt_with_a_key_the_description_names", {KEY_F(1), 'x'}, EscapeKind::unknownKey, {'x'}},
    {"csi_broken_by_a_control_keeps_it", {'[', '1', '\n', 'x'}, EscapeKind::unknownKey, {'\n', 'x'}},
    {"ss3_followed_by_a_control_keeps_it", {'O', 0x7F}, EscapeKind::unknownKey, {0x7F}},
    {"endless_csi_is_given_up", csiOf(40), EscapeKind::unknownKey, std::vector<int>(8, '1')},
};

class ReadEscapeSequence : public testing::TestWithParam<EscapeCase> {};

TEST_P(ReadEscapeSequence, ReadsOneKeyAndLeavesTheRest) {
    const EscapeCase& c = GetParam();
    std::deque<int> waiting(c.waiting.begin(), c.waiting.end());
    const EscapeKind kind = readEscapeSequence(
        [&] {
            if (waiting.empty()) return -1;
            const int next = waiting.front();
            waiting.pop_front();
            return next;
        },
        [&](int value) { waiting.push_front(value); });
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(std::vector<int>(waiting.begin(), waiting.end()), c.left);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadEscapeSequence, testing::ValuesIn(escapeCases), test_support::CaseName());

}  // namespace
