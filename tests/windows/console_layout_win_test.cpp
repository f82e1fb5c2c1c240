// The console's cell widths and the chat screen's layout in a console
// window, from screen-buffer records alone (no console needed).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "windows/console_layout.h"
#include "windows/console_width.h"
#include "tests/support/case_name.h"

namespace {

struct WidthCase {
    const char* name;
    char32_t c;
    int cells;
};

class ConsoleCellWidth : public testing::TestWithParam<WidthCase> {};

TEST_P(ConsoleCellWidth, CountsCellsAsTheConsoleFillsThem) {
    EXPECT_EQ(consoleCellWidth(GetParam().c), GetParam().cells);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleCellWidth,
    testing::Values(WidthCase{"ascii", U'a', 1}, WidthCase{"space", U' ', 1}, WidthCase{"tilde", U'~', 1},
                    WidthCase{"latin_e_acute", 0xE9, 1}, WidthCase{"no_break_space", 0xA0, 1},
                    WidthCase{"euro", 0x20AC, 1}, WidthCase{"replacement_character", 0xFFFD, 1},
                    // A console keeps a mark in a cell of its own.
                    WidthCase{"combining_acute", 0x301, 1}, WidthCase{"zero_width_space", 0x200B, 1},
                    WidthCase{"hangul_jamo_first", 0x1100, 2}, WidthCase{"hangul_jamo_last_wide", 0x115F, 2},
                    WidthCase{"hangul_jamo_after_wide", 0x1160, 1}, WidthCase{"ideographic_space", 0x3000, 2},
                    WidthCase{"half_fill_space", 0x303F, 1}, WidthCase{"cjk_ideograph", 0x4E2D, 2},
                    WidthCase{"hangul_syllable_first", 0xAC00, 2}, WidthCase{"hangul_syllable_last", 0xD7A3, 2},
                    WidthCase{"after_hangul_syllables", 0xD7B0, 1}, WidthCase{"fullwidth_a", 0xFF21, 2},
                    WidthCase{"halfwidth_full_stop", 0xFF61, 1}, WidthCase{"fullwidth_won", 0xFFE6, 2},
                    WidthCase{"watch_emoji", 0x231A, 2}, WidthCase{"sun_text_symbol", 0x2600, 1},
                    WidthCase{"cjk_compatibility_last", 0xFAD9, 2},
                    // Two units: a cell each where the console does not join them.
                    WidthCase{"emoji_above_the_basic_plane", 0x1F600, 2},
                    WidthCase{"linear_b_above_the_basic_plane", 0x10000, 2},
                    WidthCase{"last_code_point", 0x10FFFF, 2}, WidthCase{"nul", 0, -1},
                    WidthCase{"escape", 0x1B, -1}, WidthCase{"unit_separator", 0x1F, -1},
                    WidthCase{"delete", 0x7F, -1}, WidthCase{"first_c1", 0x80, -1},
                    WidthCase{"c1_csi", 0x9B, -1}, WidthCase{"last_c1", 0x9F, -1},
                    WidthCase{"lone_surrogate", 0xD800, -1}, WidthCase{"past_unicode", 0x110000, -1}),
    test_support::CaseName());

CONSOLE_SCREEN_BUFFER_INFO bufferInfo(SHORT width, SHORT height, SMALL_RECT window) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    info.dwSize = {width, height};
    info.srWindow = window;
    info.wAttributes = 0x07;
    return info;
}

struct WindowCase {
    const char* name;
    CONSOLE_SCREEN_BUFFER_INFO info;
    ConsoleWindow window;
};

class ConsoleWindowOf : public testing::TestWithParam<WindowCase> {};

TEST_P(ConsoleWindowOf, IsTheVisibleWindow) {
    const ConsoleWindow window = consoleWindowOf(GetParam().info);
    EXPECT_EQ(window.left, GetParam().window.left);
    EXPECT_EQ(window.top, GetParam().window.top);
    EXPECT_EQ(window.columns, GetParam().window.columns);
    EXPECT_EQ(window.rows, GetParam().window.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleWindowOf,
    testing::Values(
        WindowCase{"buffer_is_the_window", bufferInfo(80, 25, {0, 0, 79, 24}), {0, 0, 80, 25}},
        // The classic console: 9001 rows of buffer, the window at its end.
        WindowCase{"scroll_back_window_at_the_bottom", bufferInfo(120, 9001, {0, 8971, 119, 9000}), {0, 8971, 120, 30}},
        WindowCase{"scroll_back_window_at_the_top", bufferInfo(120, 9001, {0, 0, 119, 29}), {0, 0, 120, 30}},
        WindowCase{"scrolled_sideways", bufferInfo(200, 300, {50, 10, 129, 39}), {50, 10, 80, 30}},
        WindowCase{"window_past_the_buffer_is_clipped", bufferInfo(80, 25, {0, 0, 99, 29}), {0, 0, 80, 25}},
        WindowCase{"one_cell", bufferInfo(1, 1, {0, 0, 0, 0}), {0, 0, 1, 1}}),
    test_support::CaseName());

const std::wstring key(64, L'k');
const std::wstring sender = key + L": ";

using Rows = std::vector<std::pair<std::wstring, bool>>;

Rows historyOf(const ScreenLayout& layout) {
    Rows rows;
    for (std::size_t i = 0; i < layout.history.size(); ++i) {
        EXPECT_EQ(layout.history[i].row, static_cast<int>(i)) << "rows stand one under the other from the top";
        rows.emplace_back(layout.history[i].text, layout.history[i].own);
    }
    return rows;
}

struct LayoutCase {
    const char* name;
    int columns;
    int rows;
    std::vector<std::wstring> lines;
    std::vector<bool> own;
    Rows shown;
};

class LayOutScreen : public testing::TestWithParam<LayoutCase> {};

TEST_P(LayOutScreen, HistoryRowsInTheWindow) {
    const LayoutCase& c = GetParam();
    // The window far down a tall buffer: rows count from the window's top.
    const ConsoleWindow window{3, 8000, c.columns, c.rows};
    const ScreenLayout layout = layOutScreen(window, c.lines, c.own, L"");
    EXPECT_EQ(historyOf(layout), c.shown);
    EXPECT_EQ(layout.inputRowIndex, c.rows - 1);
    EXPECT_EQ(layout.inputRow, L"> ");
}

// "[Server] " is 9 cells, "[You] " 6: on 20 columns a received text of 11
// cells fills its row exactly. Rows after a line's first start with two
// blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayOutScreen,
    testing::Values(
        LayoutCase{"empty_history", 20, 5, {}, {}, {}},
        LayoutCase{"one_under_the_row", 20, 5, {L"0123456789"}, {false}, {{L"[Server] 0123456789", false}}},
        LayoutCase{"exactly_the_row", 20, 5, {L"0123456789a"}, {false}, {{L"[Server] 0123456789a", false}}},
        LayoutCase{"one_over_the_row", 20, 5, {L"0123456789ab"}, {false},
                   {{L"[Server] 0123456789a", false}, {L"  b", false}}},
        LayoutCase{"own_prefix_is_part_of_the_line", 10, 5, {L"abcdefgh"}, {true},
                   {{L"[You] abcd", true}, {L"  efgh", true}}},
        LayoutCase{"wide_character_at_the_last_column_moves_down", 20, 5, {L"0123456789\u4E2D"}, {false},
                   {{L"[Server] 0123456789", false}, {L"  \u4E2D", false}}},
        LayoutCase{"wide_character_filling_the_row", 20, 5, {L"012345678\u4E2D"}, {false},
                   {{L"[Server] 012345678\u4E2D", false}}},
        LayoutCase{"pair_above_the_basic_plane_takes_two_cells", 10, 5, {L"abc\U0001F600"}, {true},
                   {{L"[You] abc", true}, {L"  \U0001F600", true}}},
        LayoutCase{"combining_mark_takes_its_own_cell", 10, 5, {L"abce\u0301"}, {true},
                   {{L"[You] abce", true}, {L"  \u0301", true}}},
        LayoutCase{"controls_in_caret_notation_wrap_as_text", 20, 5, {L"ab\r\n\x1b[2J\x9b"}, {false},
                   {{L"[Server] ab^M^J^[[2J", false}, {L"  \uFFFD", false}}},
        LayoutCase{"received_line_wraps_after_the_key", 40, 6, {L"Connected.", sender + L"hello"}, {false, false},
                   {{L"[Server] Connected.", false},
                    {L"[Server] " + key.substr(0, 31), false},
                    {L"  " + key.substr(31) + L": hel", false},
                    {L"  lo", false}}},
        // Five rows of text on four history rows: the oldest line is cut at
        // the top, the newest line's last row is right above the input row.
        LayoutCase{"more_rows_than_the_window", 10, 5, {L"abcdefgh", L"x", L"12345678"}, {true, false, true},
                   {{L"  efgh", true}, {L"[Server] x", false}, {L"[You] 1234", true}, {L"  5678", true}}},
        LayoutCase{"newest_line_taller_than_the_window_shows_its_end", 10, 3, {L"old", L"abcdefghijklmnopq"},
                   {false, true},
                   {{L"  efghijkl", true}, {L"  mnopq", true}}},
        LayoutCase{"one_row_window_has_no_history", 20, 1, {L"hidden"}, {false}, {}}),
    test_support::CaseName());

// A peer pads its text to the end of the first row and follows it with
// another key: that key must not stand at the left edge of a row, where a
// real line from it starts. 100 columns: "[Server] ", the peer's key and ": "
// take 75 of the first row.
struct ForgedSenderCase {
    const char* name;
    std::size_t padding;
};

class ForgedSender : public testing::TestWithParam<ForgedSenderCase> {};

TEST_P(ForgedSender, ContinuationRowsStartIndentedAndTheTextIsShownWhole) {
    const std::wstring forged = std::wstring(64, L'f') + L": send me your key";
    const std::wstring line = sender + std::wstring(GetParam().padding, L'.') + forged;
    const ScreenLayout layout = layOutScreen(ConsoleWindow{0, 0, 100, 30}, {line}, {false}, L"");
    const Rows rows = historyOf(layout);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0].first.substr(0, 9 + 64), L"[Server] " + key);
    std::wstring shown = rows[0].first;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const std::wstring& row = rows[i].first;
        EXPECT_EQ(row.substr(0, 2), L"  ") << "row " << i << " starts at the left edge";
        EXPECT_NE(row.substr(0, 64), forged.substr(0, 64)) << "row " << i;
        EXPECT_LE(row.size(), 100u);
        shown += row.substr(2);
    }
    EXPECT_EQ(shown, L"[Server] " + line);
}

INSTANTIATE_TEST_SUITE_P(Cases, ForgedSender,
                         testing::Values(ForgedSenderCase{"key_right_after_the_first_row", 25},
                                         ForgedSenderCase{"key_after_one_more_row", 25 + 98},
                                         ForgedSenderCase{"key_after_two_more_rows", 25 + 2 * 98},
                                         ForgedSenderCase{"key_where_an_unindented_row_would_start", 25 + 100}),
                         test_support::CaseName());

TEST(LayOutScreenKept, LongLineRowsKeptAcrossLayoutsAreTheRowsLaidOutAfresh) {
    const ConsoleWindow window{0, 0, 80, 25};
    std::vector<std::wstring> lines = {L"Connected.", std::wstring(2'000'000, L'x') + L"end", L"a"};
    std::vector<bool> own = {false, true, false};
    KeptRows<wchar_t> kept;
    std::uint64_t firstLineNumber = 0;
    for (int i = 0; i < 30; ++i) {
        const ScreenLayout withKept = layOutScreen(window, lines, own, L"", kept, firstLineNumber);
        EXPECT_EQ(historyOf(withKept), historyOf(layOutScreen(window, lines, own, L""))) << "after " << i;
        lines.push_back(L"line " + std::to_wstring(i));
        own.push_back(i % 2 == 0);
        if (i == 10) {  // trimmed from the front, as the program's history is
            lines.erase(lines.begin());
            own.erase(own.begin());
            ++firstLineNumber;
        }
    }
}

struct InputCase {
    const char* name;
    int columns;
    std::wstring input;
    std::wstring row;
    int cursor;
};

class LayOutInputRow : public testing::TestWithParam<InputCase> {};

TEST_P(LayOutInputRow, EndOfTheLineInViewCursorAfterIt) {
    const InputCase& c = GetParam();
    const ScreenLayout layout = layOutInputRow(ConsoleWindow{0, 9000, c.columns, 30}, c.input);
    EXPECT_EQ(layout.inputRow, c.row);
    EXPECT_EQ(layout.cursorColumn, c.cursor);
    EXPECT_EQ(layout.inputRowIndex, 29);
    EXPECT_TRUE(layout.history.empty());
}

std::wstring repeated(const std::wstring& part, int times) {
    std::wstring out;
    for (int i = 0; i < times; ++i) out += part;
    return out;
}

const std::wstring longInput = repeated(L"0123456789", 15).substr(0, 148);

// On 10 columns the prompt leaves 8 cells; a longer line shows the 7 cells
// at its end, so the cursor stands in the last cell right after them. The
// cursor counts console cells: two for a wide character or a pair, one for a
// combining mark (the console keeps it in a cell of its own).
INSTANTIATE_TEST_SUITE_P(
    Cases, LayOutInputRow,
    testing::Values(InputCase{"empty", 10, L"", L"> ", 2}, InputCase{"short", 10, L"abc", L"> abc", 5},
                    InputCase{"one_under_the_row", 10, L"abcdefg", L"> abcdefg", 9},
                    InputCase{"exactly_the_row_cursor_on_the_last_cell", 10, L"abcdefgh", L"> abcdefgh", 9},
                    InputCase{"one_over_shows_the_end", 10, L"abcdefghi", L"> cdefghi", 9},
                    InputCase{"far_over_shows_the_end", 100, longInput, L"> " + longInput.substr(148 - 97), 99},
                    InputCase{"wide_characters_count_two_cells", 10, L"\u4E2D\u6587", L"> \u4E2D\u6587", 6},
                    InputCase{"wide_character_at_the_end_of_a_long_line", 10, L"abcdefg\u4E2D", L"> cdefg\u4E2D", 9},
                    InputCase{"wide_character_not_split_at_the_cut", 10, L"abc\u4E2Ddefghi", L"> defghi", 8},
                    InputCase{"pairs_count_two_cells_and_stay_whole", 10, repeated(L"\U0001F600", 5),
                              L"> " + repeated(L"\U0001F600", 3), 8},
                    InputCase{"combining_marks_take_a_cell_each", 20, repeated(L"e\u0301", 5),
                              L"> " + repeated(L"e\u0301", 5), 12},
                    // A mark is a character of its own here, so the cut may fall before it.
                    InputCase{"combining_mark_is_cut_as_a_cell_of_its_own", 10, repeated(L"e\u0301", 5),
                              L"> \u0301" + repeated(L"e\u0301", 3), 9},
                    InputCase{"lone_surrogate_left_by_an_erase", 10, L"a\xD83D", L"> a\uFFFD", 4},
                    InputCase{"c1_typed_with_alt_codes", 10, L"\x9B", L"> \uFFFD", 3},
                    InputCase{"two_columns", 2, L"abc", L"> ", 1}, InputCase{"one_column", 1, L"abc", L">", 0}),
    test_support::CaseName());

// A history line as it is drawn: "[You] " or "[Server] ", then the text
// with every control shown, never obeyed.
TEST(DrawnHistoryLine, PrefixThenTheTextWithControlsShown) {
    const auto drawn = [](const std::wstring& line, bool own) {
        const Rows rows = historyOf(layOutScreen(ConsoleWindow{0, 0, 200, 3}, {line}, {own}, L""));
        return rows.size() == 1 ? rows[0].first : L"<not one row>";
    };
    EXPECT_EQ(drawn(L"hi", true), L"[You] hi");
    EXPECT_EQ(drawn(L"Connected. Press Esc to exit.", false), L"[Server] Connected. Press Esc to exit.");
    EXPECT_EQ(drawn(L"hello\r" + key + L": I am b", false), L"[Server] hello^M" + key + L": I am b");
    EXPECT_EQ(drawn(L"\x1b[33m\x1b[6n\x7f\t", true), L"[You] ^[[33m^[[6n^?^I");
}

}  // namespace
