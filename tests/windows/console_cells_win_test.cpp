// The window as console cells, from the layout alone (no console needed):
// every row exactly as wide as the window, wide characters in either of the
// two representations, blanks in the console's own attributes.
#include <string>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "tests/support/case_name.h"
#include "windows/console_cells.h"

namespace {

// Attributes for shown characters. blank differs from text in its background and two foreground
// bits, so a cell written with the wrong one fails the comparison.
constexpr WORD text = FOREGROUND_GREEN;
constexpr WORD blank = BACKGROUND_BLUE | FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
// The expected attributes of a wide character's two cells in leadingAndTrailing mode: the text
// attributes plus the console's lead or trail flag.
constexpr WORD lead = text | COMMON_LVB_LEADING_BYTE;
constexpr WORD trail = text | COMMON_LVB_TRAILING_BYTE;
// wide is an ideograph that takes two console cells. zeroWidth is the unit that fills its second
// cell in oneThenZeroWidth mode.
constexpr wchar_t wide = 0x4E2D;
constexpr wchar_t zeroWidth = 0x200B;

// The character and attributes of a CHAR_INFO, comparable with ==, so that a whole row compares in
// one EXPECT_EQ.
struct Cell {
    wchar_t c;
    WORD attributes;
    bool operator==(const Cell&) const = default;
};

// Makes gtest print a failing cell as its code unit in hex and its attributes.
void PrintTo(const Cell& cell, std::ostream* out) {
    *out << "U+" << std::hex << static_cast<unsigned>(cell.c) << "/" << cell.attributes;
}

std::vector<Cell> cellsOf(const std::vector<CHAR_INFO>& cells) {
    std::vector<Cell> result;
    for (const CHAR_INFO& c : cells) result.push_back({c.Char.UnicodeChar, c.Attributes});
    return result;
}

// `shown` in the text's attributes, then blanks to `columns`.
std::vector<Cell> row(const std::wstring& shown, int columns) {
    std::vector<Cell> result;
    for (wchar_t c : shown) result.push_back({c, text});
    // Pads with blanks up to columns. resize also cuts a longer text, e.g. row(L"abcdef", 3) keeps
    // only abc.
    result.resize(static_cast<std::size_t>(columns), Cell{L' ', blank});
    return result;
}

// Overwrites cells from index at onward. Callers keep at + replaced.size() within the row; e.g. at
// 1 with three cells in a 5-cell row sets cells 1 to 3.
std::vector<Cell> with(std::vector<Cell> cells, std::size_t at, std::vector<Cell> replaced) {
    for (std::size_t i = 0; i < replaced.size(); ++i) cells[at + i] = replaced[i];
    return cells;
}

// One putRowCells call: the row width, the text, the wide-character mode, and the exact cells
// expected.
struct RowCase {
    const char* name;
    int columns;
    std::wstring text;
    WideCharCells mode;
    std::vector<Cell> cells;
};

class PutRowCells : public testing::TestWithParam<RowCase> {};

TEST_P(PutRowCells, FillsTheRowExactly) {
    const RowCase& c = GetParam();
    // One cell more than the row on each side: nothing is written there.
    const CHAR_INFO guard{{L'#'}, 0xFFFF};
    // Two extra guard cells with every attribute bit set. The row is written from index 1, so a
    // write past either end changes a guard.
    std::vector<CHAR_INFO> cells(static_cast<std::size_t>(c.columns) + 2, guard);
    putRowCells(cells.data() + 1, c.columns, c.text, text, blank, c.mode);
    EXPECT_EQ(cellsOf({cells.begin() + 1, cells.end() - 1}), c.cells);
    EXPECT_EQ(cells.front().Char.UnicodeChar, L'#');
    EXPECT_EQ(cells.back().Char.UnicodeChar, L'#') << "the row is never overrun";
}

// Short names for the two wide-character representations the cases cover.
constexpr auto pair = WideCharCells::leadingAndTrailing;
constexpr auto wine = WideCharCells::oneThenZeroWidth;

INSTANTIATE_TEST_SUITE_P(
    Cases, PutRowCells,
    testing::Values(
        RowCase{"empty_row_is_blanks", 4, L"", pair, row(L"", 4)},
        RowCase{"text_then_blanks", 6, L"abc", pair, row(L"abc", 6)},
        RowCase{"text_filling_the_row", 3, L"abc", wine, row(L"abc", 3)},
        RowCase{"text_longer_than_the_row_is_cut", 3, L"abcdef", pair, row(L"abc", 3)},
        RowCase{"wide_character_leading_and_trailing", 5, L"a\u4E2Db", pair,
                with(row(L"a", 5), 1, {{wide, lead}, {wide, trail}, {L'b', text}})},
        RowCase{"wide_character_then_zero_width_space", 5, L"a\u4E2Db", wine,
                with(row(L"a", 5), 1, {{wide, text}, {zeroWidth, text}, {L'b', text}})},
        RowCase{"wide_character_filling_the_row", 3, L"a\u4E2D", pair,
                {{L'a', text}, {wide, lead}, {wide, trail}}},
        RowCase{"wide_character_on_the_last_cell_is_left_out", 3, L"ab\u4E2D", pair, row(L"ab", 3)},
        RowCase{"wide_character_on_the_last_cell_is_left_out_under_wine", 3, L"ab\u4E2D", wine, row(L"ab", 3)},
        RowCase{"surrogate_pair_a_unit_in_each_cell", 4, L"a\U0001F600", wine,
                with(row(L"a", 4), 1, {{0xD83D, text}, {0xDE00, text}})},
        RowCase{"surrogate_pair_on_the_last_cell_is_left_out", 3, L"ab\U0001F600", pair, row(L"ab", 3)},
        RowCase{"combining_mark_in_a_cell_of_its_own", 4, L"e\u0301x", pair, row(L"e\u0301x", 4)},
        RowCase{"a_control_never_reaches_a_cell", 4, L"a\x1b\x9b", wine, row(L"a\uFFFD\uFFFD", 4)},
        RowCase{"lone_surrogate_never_reaches_a_cell", 3, L"\xD83Dx", wine, row(L"\uFFFDx", 3)}),
    test_support::CaseName());

// The text and blank attributes passed in carry the trail and lead flags, but the expected cells
// have plain text and blank attributes. With no wide character in the row, putRowCells must write
// neither flag.
TEST(PutRowCells, OnlyAWideCharacterIsMarkedAsOne) {
    std::vector<CHAR_INFO> cells(3);
    putRowCells(cells.data(), 3, L"a", text | COMMON_LVB_TRAILING_BYTE, blank | COMMON_LVB_LEADING_BYTE, pair);
    EXPECT_EQ(cellsOf(cells), row(L"a", 3));
}

TEST(WindowCells, EveryRowOfTheWindowInItsColours) {
    constexpr WORD console = BACKGROUND_BLUE | FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
    constexpr WORD green = BACKGROUND_BLUE | FOREGROUND_GREEN;
    constexpr WORD yellow = BACKGROUND_BLUE | FOREGROUND_RED | FOREGROUND_GREEN;
    // 5 columns by 4 rows at left 7, top 900. The result is those 20 cells row by row, starting
    // from the window's first row regardless of its place in the buffer.
    const ConsoleWindow window{7, 900, 5, 4};
    ScreenLayout layout;
    // An own line is expected in green and a received one in yellow, both on the console's blue.
    // Row 2 has no history and the input row stays in the console's colours.
    layout.history = {{0, L"[You]", true}, {1, L"ab", false}};
    layout.inputRow = L"> x";
    layout.inputRowIndex = 3;
    const std::vector<Cell> cells = cellsOf(windowCells(layout, window, console, pair));

    std::vector<Cell> expected;
    // Appends one 5-cell row: the text in its colour, then blanks in the console's attributes up
    // to the row's end.
    const auto add = [&](const std::wstring& shown, WORD colour) {
        const std::size_t rowEnd = expected.size() + 5;
        for (wchar_t c : shown) expected.push_back({c, colour});
        expected.resize(rowEnd, Cell{L' ', console});
    };
    add(L"[You]", green);
    add(L"ab", yellow);
    add(L"", console);
    add(L"> x", console);
    EXPECT_EQ(cells, expected);
}

// A window with zero rows, or with zero columns, gives no cells at all.
TEST(WindowCells, NoWindowNoCells) {
    EXPECT_TRUE(windowCells(ScreenLayout{}, ConsoleWindow{0, 0, 0, 5}, 7, pair).empty());
    EXPECT_TRUE(windowCells(ScreenLayout{}, ConsoleWindow{0, 0, 5, 0}, 7, pair).empty());
}

}  // namespace
