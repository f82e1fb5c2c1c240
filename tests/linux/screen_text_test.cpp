#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "linux/screen_text.h"
#include "tests/support/case_name.h"

namespace {

// A terminal's widths, fixed so the cases do not depend on the locale:
// combining accents take no cell, CJK ideographs and emoji take two,
// controls and the private-use area cannot be shown.
int testWidth(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0xE000 && c <= 0xF8FF)) return -1;
    if (c >= 0x300 && c <= 0x36F) return 0;
    if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x1F300 && c <= 0x1F64F)) return 2;
    return 1;
}

// A terminal that cannot show U+FFFD.
int asciiWidth(char32_t c) { return c >= 0x20 && c < 0x7F ? 1 : -1; }

// The same text in 16-bit units: characters above U+FFFF become pairs.
std::u16string utf16(const std::u32string& text) {
    std::u16string out;
    for (char32_t c : text) {
        if (c > 0xFFFF) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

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

const std::vector<WrapCase> wrapCases = {
    {"empty_line_takes_one_row", U"", 4, {U""}},
    {"one_under_the_row", U"abc", 4, {U"abc"}},
    {"exactly_the_row", U"abcd", 4, {U"abcd"}},
    {"one_over_the_row", U"abcde", 4, {U"abcd", U"e"}},
    {"many_rows", U"abcdefghij", 4, {U"abcd", U"efgh", U"ij"}},
    {"wide_character_fills_the_row", U"ab\u4E2D", 4, {U"ab\u4E2D"}},
    {"wide_character_at_the_last_column_moves_down", U"abc\u4E2D", 4, {U"abc", U"\u4E2D"}},
    {"wide_characters_only", U"\u4E2D\u4E2D\u4E2D", 5, {U"\u4E2D\u4E2D", U"\u4E2D"}},
    {"emoji_above_the_basic_plane", U"abc\U0001F600d", 4, {U"abc", U"\U0001F600d"}},
    {"combining_mark_stays_with_its_letter", U"abcd\u0301e", 4, {U"abcd\u0301", U"e"}},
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

Rows layout(const std::vector<std::u32string>& lines, int rows, int columns) {
    Rows out;
    for (auto& row : historyRows<char32_t>(
             lines.size(), rows, columns, [&](std::size_t i) { return lines.at(i); }, testWidth))
        out.emplace_back(row.line, row.text);
    return out;
}

TEST(HistoryRows, LinesThatFitStandOneARowFromTheTop) {
    EXPECT_EQ(layout({U"one", U"two"}, 5, 10), (Rows{{0, U"one"}, {1, U"two"}}));
    EXPECT_EQ(layout({}, 5, 10), Rows{});
}

TEST(HistoryRows, WrappedLinesTakeTheRowsTheyNeed) {
    EXPECT_EQ(layout({U"ab", U"cdefgh", U"ij"}, 5, 4), (Rows{{0, U"ab"}, {1, U"cdef"}, {1, U"gh"}, {2, U"ij"}}));
}

TEST(HistoryRows, NewestRowAtTheBottomOnceTheHistoryIsTaller) {
    const std::vector<std::u32string> lines = {U"aaaa1111", U"b", U"cccc2222"};
    // Five rows of text: on four rows the oldest line is cut at the top.
    EXPECT_EQ(layout(lines, 4, 4), (Rows{{0, U"1111"}, {1, U"b"}, {2, U"cccc"}, {2, U"2222"}}));
    EXPECT_EQ(layout(lines, 3, 4), (Rows{{1, U"b"}, {2, U"cccc"}, {2, U"2222"}}));
    EXPECT_EQ(layout(lines, 5, 4), (Rows{{0, U"aaaa"}, {0, U"1111"}, {1, U"b"}, {2, U"cccc"}, {2, U"2222"}}));
}

TEST(HistoryRows, NewestLineTallerThanTheScreenShowsItsEnd) {
    EXPECT_EQ(layout({U"x", U"aaaabbbbcccc"}, 2, 4), (Rows{{1, U"bbbb"}, {1, U"cccc"}}));
}

TEST(HistoryRows, NothingToShowWithoutRowsOrColumns) {
    EXPECT_EQ(layout({U"a"}, 0, 10), Rows{});
    EXPECT_EQ(layout({U"a"}, 3, 0), Rows{});
}

TEST(HistoryRows, AsksOnlyForTheLinesInView) {
    // A redraw must cost the same with ten lines of history or a million.
    std::size_t asked = 0;
    std::size_t oldestAsked = SIZE_MAX;
    const auto rows = historyRows<char32_t>(
        1'000'000, 24, 80,
        [&](std::size_t i) {
            ++asked;
            oldestAsked = std::min(oldestAsked, i);
            return std::u32string(U"line");
        },
        testWidth);
    EXPECT_EQ(rows.size(), 24u);
    EXPECT_EQ(rows.front().line, 1'000'000u - 24);
    EXPECT_EQ(rows.back().line, 999'999u);
    EXPECT_EQ(asked, 24u);
    EXPECT_EQ(oldestAsked, 1'000'000u - 24);
}

}  // namespace
