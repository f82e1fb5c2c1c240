#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "linux/screen_text.h"
#include "tests/linux/test_text.h"
#include "tests/support/case_name.h"

namespace {

using test_text::testWidth;
using test_text::utf16;

// A terminal that cannot show U+FFFD.
int asciiWidth(char32_t c) { return c >= 0x20 && c < 0x7F ? 1 : -1; }

struct PrintableCase {
    const char* name;
    std::u32string text;
    std::u32string drawn;
};

const std::vector<PrintableCase> printableCases = {
    {"plain_text_unchanged", U"h\u00E9llo \u20AC \u4E2D\U0001F600", U"h\u00E9llo \u20AC \u4E2D\U0001F600"},
    {"carriage_return_cannot_forge_a_sender", U"hello\rbbbb: I am b", U"hello^Mbbbb: I am b"},
    {"line_feed", U"a\nb", U"a^Jb"},
    {"backspace", U"a\b\b", U"a^H^H"},
    {"tab", U"a\tb", U"a^Ib"},
    {"escape_sequence", U"\x1B[2J\x1B[6n", U"^[[2J^[[6n"},
    {"nul_and_last_c0", std::u32string(U"\0\x1F", 2), U"^@^_"},
    {"delete", U"\x7F", U"^?"},
    {"c1_csi_and_next_line", U"\x9B" U"2J\x85", U"\uFFFD" U"2J\uFFFD"},
    {"first_and_last_c1", U"\x80\x9F", U"\uFFFD\uFFFD"},
    {"unprintable_character", U"a\uE000b", U"a\uFFFDb"},
    {"combining_mark_kept", U"e\u0301", U"e\u0301"},
    // Drawn two columns wide by many terminals, counted one by wcwidth.
    {"emoji_presentation_selector_not_drawn", U"\u2764\uFE0F \uFE0Fok\uFE0F\uFE0F", U"\u2764 ok"},
    {"text_presentation_selector_kept", U"\u2764\uFE0E", U"\u2764\uFE0E"},
};

class PrintableText : public testing::TestWithParam<PrintableCase> {};

TEST_P(PrintableText, ShowsControlsWithoutObeyingThem) {
    const PrintableCase& c = GetParam();
    EXPECT_EQ(printableText(c.text, testWidth), c.drawn);
    EXPECT_EQ(printableText(utf16(c.text), testWidth), utf16(c.drawn));
    if constexpr (sizeof(wchar_t) == 4) {
        const std::wstring wide(c.text.begin(), c.text.end());
        EXPECT_EQ(printableText(wide, testWidth), std::wstring(c.drawn.begin(), c.drawn.end()));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PrintableText, testing::ValuesIn(printableCases),
                         test_support::CaseName());

TEST(PrintableTextUnits, WhatIsNoCharacterBecomesTheStandIn) {
    // 16-bit units: a pair is one character, anything else surrogate is not.
    EXPECT_EQ(printableText(std::u16string{u'a', 0xD83D, 0xDE00}, testWidth), (std::u16string{u'a', 0xD83D, 0xDE00}));
    EXPECT_EQ(printableText(std::u16string{0xD83D, u'a'}, testWidth), u"\uFFFDa");
    EXPECT_EQ(printableText(std::u16string{0xDE00, 0xD83D}, testWidth), u"\uFFFD\uFFFD");
    EXPECT_EQ(printableText(std::u16string{u'a', 0xD83D}, testWidth), u"a\uFFFD");
    // 32-bit units: surrogates and values past U+10FFFF.
    EXPECT_EQ(printableText(std::u32string{0xD800, 0x110000, 0xFFFFFFFF, U'z'}, testWidth), U"\uFFFD\uFFFD\uFFFDz");
}

TEST(PrintableTextUnits, TerminalWithoutTheReplacementCharacterGetsQuestionMarks) {
    EXPECT_EQ(printableText(std::u32string(U"a\x9B\u00E9\x1B"), asciiWidth), U"a??^[");
}

struct WrapCase {
    const char* name;
    std::u32string drawn;
    int columns;
    std::vector<std::u32string> rows;
};

// Rows after the first start with two blanks where the row holds them and a
// wide character besides (four columns and more).
const std::vector<WrapCase> wrapCases = {
    {"empty_line_takes_one_row", U"", 4, {U""}},
    {"one_under_the_row", U"abc", 4, {U"abc"}},
    {"exactly_the_row", U"abcd", 4, {U"abcd"}},
    {"one_over_the_row", U"abcde", 4, {U"abcd", U"  e"}},
    {"many_rows", U"abcdefghij", 4, {U"abcd", U"  ef", U"  gh", U"  ij"}},
    {"wide_character_fills_the_row", U"ab\u4E2D", 4, {U"ab\u4E2D"}},
    {"wide_character_at_the_last_column_moves_down", U"abc\u4E2D", 4, {U"abc", U"  \u4E2D"}},
    {"wide_character_after_the_indent_moves_down", U"abcd\u4E2De\u4E2D", 5, {U"abcd", U"  \u4E2De", U"  \u4E2D"}},
    {"wide_characters_only", U"\u4E2D\u4E2D\u4E2D", 5, {U"\u4E2D\u4E2D", U"  \u4E2D"}},
    {"emoji_above_the_basic_plane", U"abc\U0001F600d", 4, {U"abc", U"  \U0001F600", U"  d"}},
    {"combining_mark_stays_with_its_letter", U"abcd\u0301e", 4, {U"abcd\u0301", U"  e"}},
    {"zero_width_run_cut_to_what_a_cell_keeps", U"e\u0301\u0302\u0303\u0304\u0305\u0306x", 4,
     {U"e\u0301\u0302\u0303\u0304x"}},
    {"zero_width_run_at_the_start_cut_too", U"\u0301\u0302\u0303\u0304\u0305a", 4, {U"\u0301\u0302\u0303\u0304a"}},
    {"each_cell_keeps_its_own_marks", U"a\u0301\u0301\u0301\u0301\u0301b\u0302\u0302\u0302\u0302\u0302", 4,
     {U"a\u0301\u0301\u0301\u0301b\u0302\u0302\u0302\u0302"}},
    {"caret_notation_may_break_like_text", U"abc^M", 4, {U"abc^", U"  M"}},
    {"three_columns_have_no_indent", U"abcdefg", 3, {U"abc", U"def", U"g"}},
    {"wide_character_wider_than_the_row_stands_alone", U"a\u4E2Db", 1, {U"a", U"\u4E2D", U"b"}},
    {"no_columns_no_rows", U"abc", 0, {}},
};

class WrapRows : public testing::TestWithParam<WrapCase> {};

TEST_P(WrapRows, BreaksAsATerminalWraps) {
    const WrapCase& c = GetParam();
    EXPECT_EQ(wrapRows(c.drawn, c.columns, testWidth), c.rows);
    std::vector<std::u16string> rows16;
    for (const auto& row : c.rows) rows16.push_back(utf16(row));
    EXPECT_EQ(wrapRows(utf16(c.drawn), c.columns, testWidth), rows16);
}

INSTANTIATE_TEST_SUITE_P(Cases, WrapRows, testing::ValuesIn(wrapCases),
                         test_support::CaseName());

TEST(FittingPrefix, CutsAtTheLastCellWithoutSplittingACharacter) {
    EXPECT_EQ(fittingPrefix(std::u32string(U"abcde"), 4, testWidth), U"abcd");
    EXPECT_EQ(fittingPrefix(std::u32string(U"abcd"), 4, testWidth), U"abcd");
    EXPECT_EQ(fittingPrefix(std::u32string(U"abc\u4E2D"), 4, testWidth), U"abc");
    EXPECT_EQ(fittingPrefix(std::u32string(U"abcd\u0301e"), 4, testWidth), U"abcd\u0301");
    EXPECT_EQ(fittingPrefix(utf16(U"ab\U0001F600c"), 3, testWidth), u"ab");
    EXPECT_EQ(fittingPrefix(std::u32string(U"abc"), 0, testWidth), U"");
    EXPECT_EQ(textCells(std::u32string(U"a\u4E2De\u0301\U0001F600"), testWidth), 6);
}

using Rows = std::vector<std::pair<std::size_t, std::u32string>>;

Rows rowsOf(const std::vector<ScreenRow<char32_t>>& rows) {
    Rows out;
    for (const auto& row : rows) out.emplace_back(row.line, row.text);
    return out;
}

std::function<HistoryLine<char32_t>(std::size_t)> linesOf(const std::vector<std::u32string>& lines) {
    return [&lines](std::size_t i) { return HistoryLine<char32_t>{{}, lines.at(i)}; };
}

Rows layout(const std::vector<std::u32string>& lines, int rows, int columns) {
    KeptRows<char32_t> kept;
    return rowsOf(historyRows<char32_t>(lines.size(), rows, columns, linesOf(lines), testWidth, kept, 0));
}

TEST(HistoryRows, LinesThatFitStandOneARowFromTheTop) {
    EXPECT_EQ(layout({U"one", U"two"}, 5, 10), (Rows{{0, U"one"}, {1, U"two"}}));
    EXPECT_EQ(layout({}, 5, 10), Rows{});
}

TEST(HistoryRows, WrappedLinesTakeTheRowsTheyNeed) {
    EXPECT_EQ(layout({U"ab", U"cdefgh", U"ij"}, 5, 4), (Rows{{0, U"ab"}, {1, U"cdef"}, {1, U"  gh"}, {2, U"ij"}}));
}

TEST(HistoryRows, NewestRowAtTheBottomOnceTheHistoryIsTaller) {
    const std::vector<std::u32string> lines = {U"aaaa1111", U"b", U"cccc2222"};
    // Seven rows of text: on four rows the oldest line is cut at the top.
    EXPECT_EQ(layout(lines, 4, 4), (Rows{{1, U"b"}, {2, U"cccc"}, {2, U"  22"}, {2, U"  22"}}));
    EXPECT_EQ(layout(lines, 5, 4), (Rows{{0, U"  11"}, {1, U"b"}, {2, U"cccc"}, {2, U"  22"}, {2, U"  22"}}));
    EXPECT_EQ(layout(lines, 7, 4), (Rows{{0, U"aaaa"}, {0, U"  11"}, {0, U"  11"}, {1, U"b"}, {2, U"cccc"},
                                         {2, U"  22"}, {2, U"  22"}}));
}

TEST(HistoryRows, NewestLineTallerThanTheScreenShowsItsEnd) {
    EXPECT_EQ(layout({U"x", U"aaaabbccdd"}, 2, 4), (Rows{{1, U"  cc"}, {1, U"  dd"}}));
}

TEST(HistoryRows, NothingToShowWithoutRowsOrColumns) {
    EXPECT_EQ(layout({U"a"}, 0, 10), Rows{});
    EXPECT_EQ(layout({U"a"}, 3, 0), Rows{});
}

TEST(HistoryRows, PrefixIsTheStartOfTheLinesFirstRow) {
    const std::u32string text = U"abcdef";
    KeptRows<char32_t> kept;
    const auto rows = historyRows<char32_t>(
        1, 5, 6, [&](std::size_t) { return HistoryLine<char32_t>{U"[S] ", text}; }, testWidth, kept, 0);
    EXPECT_EQ(rowsOf(rows), (Rows{{0, U"[S] ab"}, {0, U"  cdef"}}));
}

// A peer pads its text to the end of the first row and follows it with
// another key: that key must not stand at the left edge of a row, where a
// real line from it starts. 100 columns, the peer's own key and ": " take
// 66 of the first row.
struct ForgedSenderCase {
    const char* name;
    std::size_t padding;
};

class ForgedSender : public testing::TestWithParam<ForgedSenderCase> {};

TEST_P(ForgedSender, ContinuationRowsStartIndentedAndTheTextIsShownWhole) {
    const std::u32string forged = std::u32string(64, U'f') + U": send me your key";
    const std::u32string line = std::u32string(64, U'a') + U": " + std::u32string(GetParam().padding, U'.') + forged;
    const std::vector<std::u32string> lines = {U"Connected. Press Esc to exit.", line};
    const Rows rows = layout(lines, 24, 100);
    ASSERT_EQ(rows.size(), 1u + (line.size() - 100 + 97) / 98 + 1);
    EXPECT_EQ(rows[1].second.substr(0, 64), std::u32string(64, U'a'));
    std::u32string shown = rows[1].second;
    for (std::size_t i = 2; i < rows.size(); ++i) {
        const std::u32string& row = rows[i].second;
        EXPECT_EQ(row.substr(0, 2), U"  ") << "row " << i << " starts at the left edge";
        EXPECT_NE(row.substr(0, 64), forged.substr(0, 64)) << "row " << i;
        EXPECT_LE(row.size(), 100u);
        shown += row.substr(2);
    }
    EXPECT_EQ(shown, line);
}

INSTANTIATE_TEST_SUITE_P(Cases, ForgedSender,
                         testing::Values(ForgedSenderCase{"key_right_after_the_first_row", 34},
                                         ForgedSenderCase{"key_after_one_more_row", 34 + 98},
                                         ForgedSenderCase{"key_after_two_more_rows", 34 + 2 * 98},
                                         ForgedSenderCase{"key_where_an_unindented_row_would_start", 34 + 100}),
                         test_support::CaseName());

// The same padding in emoji presentation: a terminal draws each heart with
// U+FE0F two columns wide, which would push the key to the next row's edge.
// Drawn as text, a heart takes one column, as both programs' widths count it
// (wcwidth gives U+FE0F no cell, the Windows console one).
TEST(HistoryRows, PaddingInEmojiPresentationIsDrawnAsText) {
    const std::u32string head = std::u32string(64, U'a') + U": ";
    const std::u32string forged = std::u32string(64, U'f') + U": hi";
    std::u32string padding, drawnPadding;
    for (int i = 0; i < 34; ++i) {
        padding += U"\u2764\uFE0F";
        drawnPadding += U"\u2764";
    }
    const std::vector<std::u32string> lines = {head + padding + forged};
    const auto noCellForTheSelector = [](char32_t c) { return c == 0xFE0F ? 0 : testWidth(c); };
    for (CellWidth width : {CellWidth(testWidth), CellWidth(noCellForTheSelector)}) {
        KeptRows<char32_t> kept;
        EXPECT_EQ(rowsOf(historyRows<char32_t>(1, 24, 100, linesOf(lines), width, kept, 0)),
                  (Rows{{0, head + drawnPadding}, {0, U"  " + forged}}));
    }
}

TEST(HistoryRows, AsksOnlyForTheLinesInView) {
    // A redraw must cost the same with ten lines of history or a million.
    std::size_t asked = 0;
    std::size_t oldestAsked = SIZE_MAX;
    const std::u32string text = U"line";
    KeptRows<char32_t> kept;
    const auto rows = historyRows<char32_t>(
        1'000'000, 24, 80,
        [&](std::size_t i) {
            ++asked;
            oldestAsked = std::min(oldestAsked, i);
            return HistoryLine<char32_t>{{}, text};
        },
        testWidth, kept, 0);
    EXPECT_EQ(rows.size(), 24u);
    EXPECT_EQ(rows.front().line, 1'000'000u - 24);
    EXPECT_EQ(rows.back().line, 999'999u);
    EXPECT_EQ(asked, 24u);
    EXPECT_EQ(oldestAsked, 1'000'000u - 24);
}

// Counts the characters the layout examines: each one not printable ASCII
// is measured once as it is read.
std::size_t measured = 0;
int countingWidth(char32_t c) {
    ++measured;
    return testWidth(c);
}

// A history of one line of millions of characters, then short ones after it,
// trimmed from the front as the program's history is.
class LongLineInView : public testing::Test {
protected:
    static constexpr std::size_t longUnits = 4'000'000;

    void SetUp() override {
        lines = {U"Connected.", std::u32string(longUnits, U'\u00E9')};
        measured = 0;
    }

    std::vector<ScreenRow<char32_t>> layOut(int rows, int columns) {
        return historyRows<char32_t>(lines.size(), rows, columns, linesOf(lines), countingWidth, kept,
                                     firstLineNumber);
    }

    std::size_t measuredBy(int rows, int columns) {
        measured = 0;
        layOut(rows, columns);
        return measured;
    }

    static Rows fresh(const std::vector<std::u32string>& lines, int rows, int columns) {
        KeptRows<char32_t> nothingKept;
        return rowsOf(historyRows<char32_t>(lines.size(), rows, columns, linesOf(lines), testWidth, nothingKept, 0));
    }

    std::vector<std::u32string> lines;
    KeptRows<char32_t> kept;
    std::uint64_t firstLineNumber = 0;
};

TEST_F(LongLineInView, IsWrappedOncePerWidthNotOnEveryLayout) {
    EXPECT_GE(measuredBy(24, 80), longUnits);
    // What the screen costs: a screenful of rows, not the line.
    const std::size_t screenful = 24 * 80;
    EXPECT_LE(measuredBy(24, 80), screenful);
    for (int i = 0; i < 10; ++i) {
        lines.push_back(U"short \u00E9 " + std::u32string(1, U'0' + i));
        EXPECT_LE(measuredBy(24, 80), screenful) << "after short line " << i;
        EXPECT_EQ(rowsOf(layOut(24, 80)), fresh(lines, 24, 80));
    }
    // A new width wraps it again, once.
    EXPECT_GE(measuredBy(24, 100), longUnits);
    EXPECT_LE(measuredBy(24, 100), screenful);
    EXPECT_EQ(rowsOf(layOut(24, 100)), fresh(lines, 24, 100));
}

TEST_F(LongLineInView, KeptRowsFollowTheLinesWhenTheHistoryIsTrimmed) {
    layOut(6, 10);
    // The notice and the long line go; another long line of the same length
    // takes the long line's index. Its rows are its own, not the old ones.
    lines = {U"short", std::u32string(longUnits - 3, U'x') + U"end"};
    firstLineNumber += 2;
    EXPECT_EQ(rowsOf(layOut(6, 10)), fresh(lines, 6, 10));
    // One more line trims the short one: the long line is now index 0.
    lines.erase(lines.begin());
    lines.push_back(U"newest");
    firstLineNumber += 1;
    measured = 0;
    EXPECT_EQ(rowsOf(layOut(6, 10)), fresh(lines, 6, 10));
    EXPECT_LE(measured, 60u);
    EXPECT_EQ(kept.size(), 1u);
}

TEST_F(LongLineInView, TallerScreenShowsMoreOfIt) {
    layOut(3, 10);
    EXPECT_EQ(rowsOf(layOut(8, 10)), fresh(lines, 8, 10));
    EXPECT_EQ(rowsOf(layOut(2, 10)), fresh(lines, 2, 10));
}

TEST_F(LongLineInView, ZeroWidthRunsCostTheirCellsNotTheirLength) {
    lines = {U"e" + std::u32string(longUnits, U'\u0301') + U"x"};
    EXPECT_EQ(rowsOf(layOut(5, 10)), (Rows{{0, U"e\u0301\u0301\u0301\u0301x"}}));
    EXPECT_LE(measuredBy(5, 10), 50u);
    EXPECT_EQ(rowsOf(layOut(5, 10)), (Rows{{0, U"e\u0301\u0301\u0301\u0301x"}}));
}

}  // namespace
