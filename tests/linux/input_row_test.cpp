// The input row's layout: the line's end in view, the cursor after the text
// by cells. The same cases in 32-bit and 16-bit units.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linux/input_row.h"
#include "tests/linux/test_text.h"
#include "tests/support/case_name.h"

namespace {

using test_text::testWidth;
using test_text::utf16;

std::u32string repeated(const std::u32string& part, int times) {
    std::u32string out;
    for (int i = 0; i < times; ++i) out += part;
    return out;
}

const std::u32string digits = U"0123456789";
const std::u32string longLine = repeated(digits, 15).substr(0, 148);

struct RowCase {
    const char* name;
    int columns;
    std::u32string line;
    std::u32string row;
    int cursor;
};

// On 10 columns the prompt leaves 8 cells; a longer line shows the 7 cells
// at its end, and the cursor stands in the last cell, right after them.
const std::vector<RowCase> rowCases = {
    {"empty", 10, U"", U"> ", 2},
    {"short", 10, U"abc", U"> abc", 5},
    {"exactly_the_row_cursor_on_the_last_cell", 10, U"abcdefgh", U"> abcdefgh", 9},
    {"one_over_shows_the_end", 10, U"abcdefghi", U"> cdefghi", 9},
    {"far_over_shows_the_end", 100, longLine, U"> " + longLine.substr(148 - 97), 99},
    {"wide_characters_count_two_cells", 10, U"\u4E2D\u6587", U"> \u4E2D\u6587", 6},
    {"wide_characters_filling_the_row", 10, U"\u4E2D\u6587\u4E2D\u6587", U"> \u4E2D\u6587\u4E2D\u6587", 9},
    {"wide_characters_over_the_row", 10, U"a\u4E2D\u6587\u4E2D\u6587", U"> \u6587\u4E2D\u6587", 8},
    {"wide_character_not_split_at_the_cut", 10, U"abc\u4E2Ddefghi", U"> defghi", 8},
    {"emoji_over_the_row", 10, repeated(U"\U0001F600", 5), U"> " + repeated(U"\U0001F600", 3), 8},
    {"combining_marks_take_no_cell", 20, repeated(U"e\u0301", 5), U"> " + repeated(U"e\u0301", 5), 7},
    {"combining_mark_kept_with_its_letter", 10, U"abe\u0301cdefgh", U"> e\u0301cdefgh", 9},
    {"combining_mark_whose_letter_is_cut_is_dropped", 10, U"a\u4E2D\u0301bcdefg", U"> bcdefg", 8},
    {"emoji_presentation_selector_not_drawn", 10, U"\u2764\uFE0F\u2764\uFE0F", U"> \u2764\u2764", 4},
    {"emoji_presentation_over_the_row", 10, repeated(U"\u2764\uFE0F", 9), U"> " + repeated(U"\u2764", 7), 9},
    {"c1_control_shows_its_stand_in", 10, U"\x9B", U"> \uFFFD", 3},
    {"c0_controls_in_caret_notation", 10, U"a\tb\x1B", U"> a^Ib^[", 8},
    {"caret_notation_counts_in_the_cut", 10, U"abcdefg\x1B", U"> cdefg^[", 9},
    {"three_columns_prompt_alone", 3, U"abc", U"> ", 2},
    {"two_columns_prompt_alone", 2, U"q", U"> ", 1},
    {"one_column", 1, U"q", U">", 0},
    {"no_columns", 0, U"q", U"", 0},
};

class InputRowLayout : public testing::TestWithParam<RowCase> {};

TEST_P(InputRowLayout, CodePoints) {
    const RowCase& c = GetParam();
    const InputRow<char32_t> row = inputRow(c.line, c.columns, testWidth);
    EXPECT_EQ(row.text, c.row);
    EXPECT_EQ(row.cursorColumn, c.cursor);
}

// A character above U+FFFF is a surrogate pair: the cut never splits one.
TEST_P(InputRowLayout, Utf16Units) {
    const RowCase& c = GetParam();
    const InputRow<char16_t> row = inputRow(utf16(c.line), c.columns, testWidth);
    EXPECT_EQ(row.text, utf16(c.row));
    EXPECT_EQ(row.cursorColumn, c.cursor);
}

INSTANTIATE_TEST_SUITE_P(Cases, InputRowLayout, testing::ValuesIn(rowCases), test_support::CaseName());

// Typing past the row and erasing back: the row follows the end of the line
// both ways, and a line that fits again shows from its start.
TEST(InputRowLayout, FollowsTypingAndBackspace) {
    std::u32string line;
    std::vector<std::u32string> rows;
    for (char32_t c : std::u32string(U"abcdefghij")) {
        line += c;
        rows.push_back(inputRow(line, 10, testWidth).text);
    }
    for (int i = 0; i < 3; ++i) {
        line.pop_back();
        rows.push_back(inputRow(line, 10, testWidth).text);
    }
    EXPECT_EQ(rows, (std::vector<std::u32string>{U"> a", U"> ab", U"> abc", U"> abcd", U"> abcde", U"> abcdef",
                                                  U"> abcdefg", U"> abcdefgh", U"> cdefghi", U"> defghij",
                                                  U"> cdefghi", U"> abcdefgh", U"> abcdefg"}));
}

}  // namespace
