// What follows an ESC: the Esc key alone, or a sequence read whole, leaving
// the keys after it untouched.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include <curses.h>

#include "linux/escape_sequence.h"
#include "tests/support/case_name.h"

namespace {

// ESC and BEL, used both as waiting keys and as string terminators in the cases.
constexpr int esc = 0x1B;
constexpr int bel = 0x07;

// One call of the reader after an ESC: left is checked exactly, so a case fails if the reader
// reads too little or too much.
struct EscapeCase {
    const char* name;
    std::vector<int> waiting;  // what was waiting after the ESC
    EscapeKind kind;
    std::vector<int> left;     // what the next keys read
};

// Takes a by value and appends b to the copy, so cases can build a run followed by a sequence
// without changing either operand.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Builds runs of ESC and the over-long strings and parameters used to test the reader's limits.
std::vector<int> repeated(int value, int count) { return std::vector<int>(static_cast<std::size_t>(count), value); }

// What a queue of waiting values gives the reader: the front first, put-back
// values in front of it.
struct Queue {
    // The front value is read next; values put back go to the front.
    std::deque<int> values;
    // The first callable pops the front value, or gives -1 when nothing waits, and the second puts
    // a value back to be read next. Both capture this, so the queue must outlive the returned
    // input; each test keeps it alive for the call.
    WaitingInput input() {
        return {[this] {
                    if (values.empty()) return -1;
                    const int next = values.front();
                    values.pop_front();
                    return next;
                },
                [this](int value) { values.push_front(value); }};
    }
    // What the reader did not take, front first, for comparison with a case's left.
    std::vector<int> left() const { return {values.begin(), values.end()}; }
};

// The leftovers fix how far the reader goes. ']' then 4100 'a' leaves 4, so the string gives up
// after 4096 values. '[' then 40 '1' leaves 8, so 32 parameter values are read. An ESC, control or
// keypad code that breaks a sequence is put back, and a KEY_MOUSE right after the ESC is left
// whole for the mouse reader.
const std::vector<EscapeCase> escapeCases = {
    {"nothing_waiting_is_esc", {}, EscapeKind::escKey, {}},
    {"esc_pressed_twice", {esc}, EscapeKind::escKey, {}},
    {"esc_pressed_three_times", {esc, esc}, EscapeKind::escKey, {}},
    {"a_long_run_of_esc_is_esc", repeated(esc, 1000), EscapeKind::escKey, {}},
    {"a_run_then_a_cursor_key_is_one_key", repeated(esc, 5) + std::vector<int>{'[', 'A', 'x'}, EscapeKind::unknownKey,
     {'x'}},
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
    {"ss3_with_a_modifier", {'O', '5', 'P', 'x'}, EscapeKind::unknownKey, {'x'}},
    {"ss3_with_parameters", {'O', '1', ';', '5', 'Q', 'x'}, EscapeKind::unknownKey, {'x'}},
    {"alt_shift_o_alone", {'O'}, EscapeKind::unknownKey, {}},
    {"alt_bracket_alone", {'['}, EscapeKind::unknownKey, {}},
    {"alt_with_a_key_that_sends_a_sequence", {esc, '[', 'A', 'x'}, EscapeKind::unknownKey, {'x'}},
    {"alt_with_a_key_the_description_names", {KEY_F(1), 'x'}, EscapeKind::unknownKey, {'x'}},
    {"alt_backspace_as_the_library_gives_it", {KEY_BACKSPACE, 'x'}, EscapeKind::unknownKey, {'x'}},
    {"a_mouse_report_after_esc_is_read_on_its_own", {KEY_MOUSE, ' ', '!'}, EscapeKind::unknownKey,
     {KEY_MOUSE, ' ', '!'}},
    // Mouse reports of a terminal left in mouse mode.
    {"x10_mouse_report", {'[', 'M', ' ', '!', '!', 'x'}, EscapeKind::unknownKey, {'x'}},
    {"x10_mouse_report_bytes_of_any_value", {'[', 'M', esc, 0xFF, KEY_BACKSPACE, 'x'}, EscapeKind::unknownKey, {'x'}},
    {"x10_mouse_report_cut_short", {'[', 'M', ' '}, EscapeKind::unknownKey, {}},
    {"sgr_mouse_press", {'[', '<', '0', ';', '1', '2', ';', '5', 'M', 'x'}, EscapeKind::unknownKey, {'x'}},
    {"sgr_mouse_release", {'[', '<', '6', '4', ';', '2', '0', '0', ';', '9', '9', 'm', 'x'}, EscapeKind::unknownKey,
     {'x'}},
    // Replies to queries: strings up to BEL or ESC \.
    {"osc_ended_by_bel", std::vector<int>{']', '1', '1', ';', 'r', 'g', 'b', ':', '0', '/', '0', '/', '0', bel, 'x'},
     EscapeKind::unknownKey, {'x'}},
    {"osc_ended_by_st", {']', '1', '0', ';', '?', esc, '\\', 'x'}, EscapeKind::unknownKey, {'x'}},
    {"dcs", {'P', '1', '$', 'r', '0', 'm', esc, '\\', 'x'}, EscapeKind::unknownKey, {'x'}},
    {"apc", {'_', 'G', 'i', '=', '1', ';', 'O', 'K', esc, '\\', 'x'}, EscapeKind::unknownKey, {'x'}},
    {"pm", {'^', 'h', 'i', esc, '\\', 'x'}, EscapeKind::unknownKey, {'x'}},
    {"sos", {'X', 'h', 'i', bel, 'x'}, EscapeKind::unknownKey, {'x'}},
    {"string_keeps_controls_and_high_bytes", {']', '0', ';', '\t', 0xC3, 0xA9, '\n', bel, 'x'},
     EscapeKind::unknownKey, {'x'}},
    {"string_cut_by_another_sequence_leaves_it", {']', '0', ';', 't', esc, '[', 'A'}, EscapeKind::unknownKey,
     {esc, '[', 'A'}},
    {"string_cut_by_esc_esc_leaves_both", {']', '0', esc, esc, 'x'}, EscapeKind::unknownKey, {esc, esc, 'x'}},
    {"string_whose_terminator_is_cut_in_two", {']', '0', ';', 't', esc}, EscapeKind::unknownKey, {}},
    {"string_ended_by_a_keypad_code_keeps_it", {']', '0', KEY_F(1), 'x'}, EscapeKind::unknownKey, {KEY_F(1), 'x'}},
    {"endless_string_is_given_up", std::vector<int>{']'} + repeated('a', 4100), EscapeKind::unknownKey,
     repeated('a', 4)},
    {"csi_broken_by_a_control_keeps_it", {'[', '1', '\n', 'x'}, EscapeKind::unknownKey, {'\n', 'x'}},
    {"csi_broken_by_a_keypad_code_keeps_it", {'[', '1', KEY_UP, 'x'}, EscapeKind::unknownKey, {KEY_UP, 'x'}},
    {"ss3_followed_by_a_control_keeps_it", {'O', 0x7F}, EscapeKind::unknownKey, {0x7F}},
    {"ss3_parameters_broken_by_a_control_keep_it", {'O', '5', '\n'}, EscapeKind::unknownKey, {'\n'}},
    {"endless_csi_is_given_up", std::vector<int>{'['} + repeated('1', 40), EscapeKind::unknownKey, repeated('1', 8)},
};

class ReadEscapeSequence : public testing::TestWithParam<EscapeCase> {};

// The queue holds what followed the ESC; the reader is called once, as if the ESC had just been
// read, and must return the kind and leave exactly the case's leftover.
TEST_P(ReadEscapeSequence, ReadsOneKeyAndLeavesTheRest) {
    const EscapeCase& c = GetParam();
    // Copies the case's values into the deque so the case itself stays unchanged.
    Queue queue{{c.waiting.begin(), c.waiting.end()}};
    EXPECT_EQ(readEscapeSequence(queue.input()), c.kind);
    EXPECT_EQ(queue.left(), c.left);
}

// ValuesIn runs the test once for each entry of escapeCases.
INSTANTIATE_TEST_SUITE_P(Cases, ReadEscapeSequence, testing::ValuesIn(escapeCases), test_support::CaseName());

// The report shape that follows KEY_MOUSE decides how much is read: x10 takes three values of any
// value, sgr reads up to its final 'M' or 'm', and none reads nothing.
struct MouseTailCase {
    const char* name;
    MouseReport form;
    std::vector<int> waiting;  // what was waiting after KEY_MOUSE
    std::vector<int> left;
};

// A control breaking an sgr report is left for the next read, while x10 bytes such as ESC or a
// keypad code are taken as report data.
const std::vector<MouseTailCase> mouseTailCases = {
    {"x10_three_bytes", MouseReport::x10, {' ', '!', '!', 'x'}, {'x'}},
    {"x10_bytes_of_any_value", MouseReport::x10, {0xFF, esc, KEY_BACKSPACE, 'x'}, {'x'}},
    {"x10_cut_short", MouseReport::x10, {' '}, {}},
    {"sgr_press", MouseReport::sgr, {'0', ';', '1', '2', ';', '5', 'M', 'x'}, {'x'}},
    {"sgr_release", MouseReport::sgr, {'3', ';', '1', ';', '1', 'm', 'x'}, {'x'}},
    {"sgr_broken_by_a_control_keeps_it", MouseReport::sgr, {'0', ';', '\n', 'x'}, {'\n', 'x'}},
    {"no_report_described_reads_nothing", MouseReport::none, {' ', '!', '!'}, {' ', '!', '!'}},
};

class ReadMouseReportTail : public testing::TestWithParam<MouseTailCase> {};

// The reader returns nothing, so only what it leaves in the queue is checked.
TEST_P(ReadMouseReportTail, ReadsTheReportAndLeavesTheRest) {
    const MouseTailCase& c = GetParam();
    Queue queue{{c.waiting.begin(), c.waiting.end()}};
    readMouseReportTail(c.form, queue.input());
    EXPECT_EQ(queue.left(), c.left);
}

// ValuesIn runs the test once for each entry of mouseTailCases.
INSTANTIATE_TEST_SUITE_P(Cases, ReadMouseReportTail, testing::ValuesIn(mouseTailCases), test_support::CaseName());

}  // namespace
