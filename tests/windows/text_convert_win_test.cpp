// The shared conversions as the Windows program has them: wchar_t is one
// UTF-16 unit, so characters above U+FFFF are surrogate pairs.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "linux/reader_thread.h"
#include "linux/text_convert.h"
#include "tests/support/case_name.h"

// Every expected value below writes a character above U+FFFF as two units, which only matches a
// 16-bit wchar_t; elsewhere the build stops here instead.
static_assert(sizeof(wchar_t) == 2, "these cases are about 16-bit wchar_t");

namespace {

using Bytes = std::vector<unsigned char>;

// Each value is cast to wchar_t, which lets a case name a lone surrogate or a NUL directly; the
// cases pass only values up to 0xFFFF.
std::wstring units(std::initializer_list<unsigned> values) {
    std::wstring text;
    for (unsigned v : values) text.push_back(static_cast<wchar_t>(v));
    return text;
}

// name is what test_support::CaseName gives the instantiated case.
struct DecodeCase {
    const char* name;
    Bytes bytes;
    std::wstring expected;
};

class Utf8ToWstringWin : public testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8ToWstringWin, Decodes) { EXPECT_EQ(utf8ToWstring(GetParam().bytes), GetParam().expected); }

// A sequence cut off at the very end of the input is expected to be dropped silently and the text
// before it kept; the BOM and an embedded NUL are kept as units.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToWstringWin,
    testing::Values(DecodeCase{"empty", {}, L""},
                    DecodeCase{"two_byte", {0x68, 0xC3, 0xA9}, units({'h', 0xE9})},
                    DecodeCase{"three_byte", {0xE2, 0x82, 0xAC}, units({0x20AC})},
                    DecodeCase{"last_bmp", {0xEF, 0xBF, 0xBF}, units({0xFFFF})},
                    DecodeCase{"emoji_is_a_pair", {0xF0, 0x9F, 0x98, 0x80}, units({0xD83D, 0xDE00})},
                    DecodeCase{"first_above_bmp", {0xF0, 0x90, 0x80, 0x80}, units({0xD800, 0xDC00})},
                    DecodeCase{"last_code_point", {0xF4, 0x8F, 0xBF, 0xBF}, units({0xDBFF, 0xDFFF})},
                    DecodeCase{"pair_between_text", {0x61, 0xF0, 0x9F, 0x98, 0x80, 0x62},
                               units({'a', 0xD83D, 0xDE00, 'b'})},
                    DecodeCase{"byte_order_mark_kept", {0xEF, 0xBB, 0xBF, 0x61}, units({0xFEFF, 'a'})},
                    DecodeCase{"nul_kept", {0x61, 0x00, 0x62}, units({'a', 0, 'b'})},
                    DecodeCase{"cut_three_byte_dropped", {0x61, 0x62, 0x63, 0xE2, 0x82}, L"abc"},
                    DecodeCase{"cut_four_byte_dropped", {0x61, 0xF0, 0x9F, 0x98}, L"a"},
                    DecodeCase{"lone_four_byte_lead_dropped", {0xF0}, L""}),
    test_support::CaseName());

struct InvalidCase {
    const char* name;
    Bytes bytes;
};

class Utf8ToWstringWinRejects : public testing::TestWithParam<InvalidCase> {};

// Only a std::range_error with exactly this message passes; a normal return reaches FAIL, and any
// other exception escapes and fails the test.
TEST_P(Utf8ToWstringWinRejects, ThrowsRangeError) {
    try {
        utf8ToWstring(GetParam().bytes);
        FAIL() << "accepted";
    } catch (const std::range_error& error) {
        EXPECT_STREQ(error.what(), "wstring_convert::from_bytes");
    }
}

// A cut sequence followed by more bytes is rejected, unlike one cut at the end; an invalid byte
// after valid text also throws, with no partial result.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToWstringWinRejects,
    testing::Values(InvalidCase{"ff", {0xFF}}, InvalidCase{"continuation_first", {0x80}},
                    InvalidCase{"bad_continuation", {0xC3, 0x28}}, InvalidCase{"overlong_c0", {0xC0, 0x80}},
                    InvalidCase{"overlong_e0", {0xE0, 0x80, 0x80}},
                    InvalidCase{"overlong_f0", {0xF0, 0x80, 0x80, 0x80}},
                    InvalidCase{"encoded_surrogate", {0xED, 0xA0, 0x80}},
                    InvalidCase{"above_10ffff", {0xF4, 0x90, 0x80, 0x80}},
                    InvalidCase{"f5_lead", {0xF5, 0x80, 0x80, 0x80}},
                    InvalidCase{"cut_pair_then_ascii", {0xF0, 0x9F, 0x61}},
                    InvalidCase{"invalid_after_valid_text", {0x61, 0x62, 0xFF}}),
    test_support::CaseName());

struct EncodeCase {
    const char* name;
    std::wstring text;
    Bytes expected;
};

class WstringToUtf8Win : public testing::TestWithParam<EncodeCase> {};

TEST_P(WstringToUtf8Win, Encodes) { EXPECT_EQ(wstringToUtf8(GetParam().text), GetParam().expected); }

// Each surrogate that has no partner becomes the same three bytes, while a proper pair after it
// still encodes as one four-byte character, as high_high_low shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, WstringToUtf8Win,
    testing::Values(
        EncodeCase{"empty", L"", {}}, EncodeCase{"nul", units({0}), {0x00}},
        EncodeCase{"e_acute", units({0xE9}), {0xC3, 0xA9}}, EncodeCase{"euro", units({0x20AC}), {0xE2, 0x82, 0xAC}},
        EncodeCase{"pair_is_one_character", units({0xD83D, 0xDE00}), {0xF0, 0x9F, 0x98, 0x80}},
        EncodeCase{"last_code_point", units({0xDBFF, 0xDFFF}), {0xF4, 0x8F, 0xBF, 0xBF}},
        // What an erase leaves behind after a pair: the high half alone.
        EncodeCase{"lone_high_at_end", units({'a', 0xD83D}), {0x61, 0xEF, 0xBF, 0xBD}},
        EncodeCase{"lone_low", units({0xDE00}), {0xEF, 0xBF, 0xBD}},
        EncodeCase{"high_then_letter", units({0xD83D, 'a'}), {0xEF, 0xBF, 0xBD, 0x61}},
        EncodeCase{"reversed_pair", units({0xDE00, 0xD83D}), {0xEF, 0xBF, 0xBD, 0xEF, 0xBF, 0xBD}},
        EncodeCase{"high_high_low", units({0xD83D, 0xD83D, 0xDE00}), {0xEF, 0xBF, 0xBD, 0xF0, 0x9F, 0x98, 0x80}},
        EncodeCase{"last_bmp", units({0xFFFF}), {0xEF, 0xBF, 0xBF}}),
    test_support::CaseName());

// This covers every non-surrogate unit alone, and every high surrogate with the first, a middle
// and the last low surrogate, 1024 × 3 pairs.
TEST(TextConvertWin, EveryUnitAndEveryPairSurvivesTheRoundTrip) {
    for (unsigned unit = 0; unit <= 0xFFFF; ++unit) {
        // Lone surrogates are skipped because encoding replaces them, so they could not come back
        // unchanged.
        if (unit >= 0xD800 && unit <= 0xDFFF) continue;
        const std::wstring text = units({unit});
        // ASSERT stops at the first failure, and the hex unit names it.
        ASSERT_EQ(utf8ToWstring(wstringToUtf8(text)), text) << std::hex << unit;
    }
    for (unsigned high = 0xD800; high <= 0xDBFF; ++high) {
        for (unsigned low : {0xDC00u, 0xDE37u, 0xDFFFu}) {
            const std::wstring pair = units({high, low});
            const Bytes bytes = wstringToUtf8(pair);
            // Every pair must come out as exactly four bytes, one character, before the decode is
            // checked.
            ASSERT_EQ(bytes.size(), 4u) << std::hex << high << ' ' << low;
            ASSERT_EQ(utf8ToWstring(bytes), pair) << std::hex << high << ' ' << low;
        }
    }
}

TEST(ReceivedLineWin, CharacterAboveBmpIsShownNotRejected) {
    unsigned char key[32];
    // The key's bytes run 0xA0 to 0xAF twice (0xA0 + i % 16 for i from 0 to 31), so the expected
    // prefix is those 32 bytes in lowercase hex and then ": ".
    for (int i = 0; i < 32; ++i) key[i] = static_cast<unsigned char>(0xA0 + i % 16);
    const std::wstring expectedPrefix =
        L"a0a1a2a3a4a5a6a7a8a9aaabacadaeafa0a1a2a3a4a5a6a7a8a9aaabacadaeaf: ";
    // The character above the BMP appears after the prefix as its surrogate pair.
    EXPECT_EQ(receivedLine(key, {0x68, 0xF0, 0x9F, 0x98, 0x80}), expectedPrefix + units({'h', 0xD83D, 0xDE00}));
    // Bytes above U+10FFFF, which utf8ToWstring rejects, give placeholder text instead of an
    // exception escaping receivedLine.
    EXPECT_EQ(receivedLine(key, {0xF4, 0x90, 0x80, 0x80}), expectedPrefix + L"<invalid UTF-8>");
}

}  // namespace
