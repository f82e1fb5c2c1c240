/*
 * Checks the UTF-8 decoders and encoders from linux/text_convert.h against tables of bytes and
 * expected text. Each decoding case runs at three widths (char32_t, char16_t, and wchar_t through
 * utf8ToWstring), and all three must agree. Invalid input must throw std::range_error. A sequence
 * cut off at the end is dropped, unless its bytes so far already rule it out. Encoding turns each
 * unpaired surrogate or out-of-range unit into the three bytes of U+FFFD, and a round trip checks
 * that valid text comes back byte for byte.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "linux/text_convert.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Decoding rules that hold for both widths, with the expected code points.
struct DecodeCase {
    const char* name;
    Bytes bytes;
    std::u32string text;  // code points; ignored when invalid
    // When true, every decoder must throw and text is not looked at.
    bool invalid;
};

// Error_after_good_text throws instead of returning "ab". Overlong_e0_cut_off and
// encoded_surrogate_cut_off throw, although they end early, because E0 9F and ED A0 can no longer
// start a valid character. The cut_off cases stay open and are dropped.
const std::vector<DecodeCase> sharedDecodeCases = {
    {"empty", {}, U"", false},
    {"ascii", {0x68, 0x69}, U"hi", false},
    {"two_byte_char", {0x68, 0xC3, 0xA9}, U"h\u00E9", false},
    {"three_byte_char", {0xE2, 0x82, 0xAC}, U"\u20AC", false},
    {"byte_order_mark_is_a_character", {0xEF, 0xBB, 0xBF, 0x61}, U"\uFEFFa", false},
    {"nul_stays_in_text", {0x61, 0x00, 0x62}, std::u32string(U"a\0b", 3), false},
    {"control_and_escape_pass", {0x1B, 0x5B, 0x32, 0x4A, 0x09}, U"\x1B[2J\t", false},
    {"largest_bmp", {0xEF, 0xBF, 0xBF}, U"\uFFFF", false},
    {"cut_off_at_end_dropped", {0x61, 0x62, 0x63, 0xE2, 0x82}, U"abc", false},
    {"only_cut_off_sequence", {0xE2, 0x82}, U"", false},
    {"cut_off_two_byte_lead", {0x61, 0xC3}, U"a", false},
    {"stray_ff", {0xFF}, U"", true},
    {"continuation_as_lead", {0xA9}, U"", true},
    {"bad_continuation", {0xC3, 0x28}, U"", true},
    {"overlong_c0", {0xC0, 0x80}, U"", true},
    {"overlong_c1", {0xC1, 0xBF}, U"", true},
    {"overlong_e0", {0xE0, 0x80, 0x80}, U"", true},
    {"overlong_e0_cut_off", {0xE0, 0x9F}, U"", true},
    {"overlong_f0", {0xF0, 0x8F, 0xBF, 0xBF}, U"", true},
    {"encoded_surrogate", {0xED, 0xA0, 0x80}, U"", true},
    {"encoded_surrogate_cut_off", {0xED, 0xA0}, U"", true},
    {"above_10ffff", {0xF4, 0x90, 0x80, 0x80}, U"", true},
    {"lead_f5", {0xF5, 0x80, 0x80, 0x80}, U"", true},
    {"error_after_good_text", {0x61, 0x62, 0xFE}, U"", true},
    {"bad_byte_inside_cut_off_sequence", {0xE2, 0x41}, U"", true},
};

// Decoding rules where the two widths differ, or that reach U+10000 and above.
struct WideDecodeCase {
    const char* name;
    Bytes bytes;
    std::u32string codePoints;  // 32-bit result
    std::u16string units;       // 16-bit result
};

// Lone_f0_at_end_dropped shows that a four-byte lead cut off at the end is dropped, like the
// shorter ones.
const std::vector<WideDecodeCase> astralDecodeCases = {
    {"emoji", {0xF0, 0x9F, 0x98, 0x80}, U"\U0001F600", u"\xD83D\xDE00"},
    {"first_astral", {0xF0, 0x90, 0x80, 0x80}, U"\U00010000", u"\xD800\xDC00"},
    {"largest_code_point", {0xF4, 0x8F, 0xBF, 0xBF}, U"\U0010FFFF", u"\xDBFF\xDFFF"},
    {"lone_f0_at_end_dropped", {0x61, 0xF0}, U"a", u"a"},
    {"emoji_between_text", {0x61, 0xF0, 0x9F, 0x98, 0x80, 0x62}, U"a\U0001F600b", u"a\xD83D\xDE00" u"b"},
};

// Narrowing each code point to one unit is right only because every shared case stays at or below
// U+FFFF.
std::u16string toUtf16(const std::u32string& text) {
    std::u16string out;
    for (char32_t c : text) out.push_back(static_cast<char16_t>(c));  // BMP only in the shared table
    return out;
}

// The astral cases compare utf8ToWstring with this one-unit-per-code-point copy, so they rely on
// wchar_t holding whole code points.
std::wstring toWide(const std::u32string& text) { return std::wstring(text.begin(), text.end()); }

TEST(Utf8Decode, SharedRulesForEveryWidth) {
    for (const auto& c : sharedDecodeCases) {
        SCOPED_TRACE(c.name);
        if (c.invalid) {
            EXPECT_THROW(decodeUtf8<char32_t>(c.bytes), std::range_error);
            EXPECT_THROW(decodeUtf8<char16_t>(c.bytes), std::range_error);
            EXPECT_THROW(utf8ToWstring(c.bytes), std::range_error);
        } else {
            EXPECT_EQ(decodeUtf8<char32_t>(c.bytes), c.text);
            EXPECT_EQ(decodeUtf8<char16_t>(c.bytes), toUtf16(c.text));
            EXPECT_EQ(utf8ToWstring(c.bytes), toWide(c.text));
        }
    }
}

TEST(Utf8Decode, CharactersAboveBmpAreCodePointsOrSurrogatePairs) {
    for (const auto& c : astralDecodeCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeUtf8<char32_t>(c.bytes), c.codePoints);
        EXPECT_EQ(utf8ToWstring(c.bytes), toWide(c.codePoints));
        EXPECT_EQ(decodeUtf8<char16_t>(c.bytes), c.units);
    }
}

// Expects the exact message of the exception from wstring_convert::from_bytes, so utf8ToWstring
// must keep throwing that text.
TEST(Utf8Decode, FailureCarriesTheCodecMessage) {
    try {
        utf8ToWstring({0xFF});
        FAIL() << "no exception";
    } catch (const std::range_error& e) {
        EXPECT_STREQ(e.what(), "wstring_convert::from_bytes");
    }
}

struct EncodeCase32 {
    const char* name;
    std::u32string text;
    Bytes bytes;
};

// The UTF-8 bytes of U+FFFD, written for each unit that cannot be encoded.
const Bytes replacement = {0xEF, 0xBF, 0xBD};

// Code-point units never pair. D83D followed by DE00 gives two replacements here, whereas the
// 16-bit table turns the same units into one four-byte character.
const std::vector<EncodeCase32> encodeCases32 = {
    {"empty", U"", {}},
    {"ascii_and_nul", std::u32string(U"a\0", 2), {0x61, 0x00}},
    {"e_acute", U"\u00E9", {0xC3, 0xA9}},
    {"euro", U"\u20AC", {0xE2, 0x82, 0xAC}},
    {"emoji", U"\U0001F600", {0xF0, 0x9F, 0x98, 0x80}},
    {"largest", U"\U0010FFFF", {0xF4, 0x8F, 0xBF, 0xBF}},
    {"lone_high_surrogate", std::u32string(1, 0xD800), replacement},
    {"lone_low_surrogate_in_text", {U'a', 0xDFFF, U'b'}, {0x61, 0xEF, 0xBF, 0xBD, 0x62}},
    {"pair_is_two_replacements_in_code_points", {0xD83D, 0xDE00}, {0xEF, 0xBF, 0xBD, 0xEF, 0xBF, 0xBD}},
    {"above_10ffff", std::u32string(1, 0x110000), replacement},
    {"largest_unit", std::u32string(1, 0xFFFFFFFF), replacement},
};

TEST(Utf8Encode, CodePointUnits) {
    for (const auto& c : encodeCases32) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encodeUtf8(c.text), c.bytes);
        std::wstring wide;
        // Both encoders must give the same bytes for every case, including a unit that does not
        // fit a signed wchar_t.
        for (char32_t u : c.text) wide.push_back(static_cast<wchar_t>(u));  // negative for 0xFFFFFFFF
        EXPECT_EQ(wstringToUtf8(wide), c.bytes);
    }
}

struct EncodeCase16 {
    const char* name;
    std::u16string text;
    Bytes bytes;
};

// Only a high surrogate followed by a low one pairs. An unpaired unit becomes one replacement, and
// the next unit is read afresh: in two_highs_then_low the first D83D is replaced and the second
// pairs with DE00 into F0 9F 98 80.
const std::vector<EncodeCase16> encodeCases16 = {
    {"empty", u"", {}},
    {"e_acute", u"\u00E9", {0xC3, 0xA9}},
    {"largest_bmp", u"\uFFFF", {0xEF, 0xBF, 0xBF}},
    {"pair_is_one_character", u"\xD83D\xDE00", {0xF0, 0x9F, 0x98, 0x80}},
    {"largest_pair", u"\xDBFF\xDFFF", {0xF4, 0x8F, 0xBF, 0xBF}},
    {"lone_high_at_end", u"a\xD83D", {0x61, 0xEF, 0xBF, 0xBD}},
    {"lone_low", u"\xDE00" u"a", {0xEF, 0xBF, 0xBD, 0x61}},
    {"high_then_ascii", u"\xD83D" u"a", {0xEF, 0xBF, 0xBD, 0x61}},
    {"reversed_pair", u"\xDE00\xD83D", {0xEF, 0xBF, 0xBD, 0xEF, 0xBF, 0xBD}},
    {"two_highs_then_low", u"\xD83D\xD83D\xDE00", {0xEF, 0xBF, 0xBD, 0xF0, 0x9F, 0x98, 0x80}},
};

TEST(Utf8Encode, Utf16Units) {
    for (const auto& c : encodeCases16) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encodeUtf8(c.text), c.bytes);
    }
}

// Whatever the key loop builds must come back unchanged when it was valid text.
TEST(Utf8RoundTrip, DecodedTextEncodesToTheSameBytes) {
    // Covers characters of one to four bytes plus NUL and a byte order mark. The 16-bit path also
    // has to split U+1F600 into a pair and join it again.
    const Bytes text = {0x68, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80, 0x00, 0xEF, 0xBB, 0xBF};
    EXPECT_EQ(wstringToUtf8(utf8ToWstring(text)), text);
    EXPECT_EQ(encodeUtf8(decodeUtf8<char16_t>(text)), text);
}

}  // namespace
