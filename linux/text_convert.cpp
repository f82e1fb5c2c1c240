/*
 * Converts between UTF-8 bytes and 16- or 32-bit strings. Encoding walks the string with
 * characterAt and writes each character through appendCodePoint, with U+FFFD standing for anything
 * that is not a character. Decoding reads a lead byte, takes the sequence length from
 * sequenceLength, and checks every following byte before it builds the code point. For 16-bit
 * units it splits code points above U+FFFF into a surrogate pair. A malformed byte throws through
 * invalidUtf8, while a valid but unfinished sequence at the end is dropped.
 */
#include "linux/text_convert.h"

#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "linux/unicode.h"

namespace {

// The byte count follows from the range of cp: U+00E9 gives 0xC0|(0xE9>>6) = 0xC3, then
// 0x80|(0xE9&0x3F) = 0xA9. The only caller passes valid code points or U+FFFD, so the four-byte
// branch never sees a value above U+10FFFF.
void appendCodePoint(std::vector<unsigned char>& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<unsigned char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<unsigned char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<unsigned char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<unsigned char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<unsigned char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<unsigned char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<unsigned char>(0x80 | (cp & 0x3F)));
    }
}

[[noreturn]] void invalidUtf8() { throw std::range_error("wstring_convert::from_bytes"); }

// Bounds of the second byte for each lead byte; they exclude overlong forms,
// encoded surrogates and everything above U+10FFFF.
bool secondByteAllowed(unsigned char lead, unsigned char second) {
    // For example, E0 9F BF would decode to U+07FF, which two bytes already encode, so E0 needs a
    // second byte of at least A0.
    switch (lead) {
        case 0xE0: return second >= 0xA0 && second <= 0xBF;
        case 0xED: return second >= 0x80 && second <= 0x9F;
        case 0xF0: return second >= 0x90 && second <= 0xBF;
        case 0xF4: return second >= 0x80 && second <= 0x8F;
        default: return second >= 0x80 && second <= 0xBF;
    }
}

// Sequence length for a lead byte, 0 for a byte that cannot start a
// character: a continuation byte, the overlong leads C0 and C1, and the
// leads past U+10FFFF.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    // Bytes 0x80 to 0xC1 fall below the range and give 0. Within the range, for example, C2 gives
    // 2, E5 gives 3 and F0 gives 4.
    if (lead < 0xC2 || lead > 0xF4) return 0;
    return static_cast<std::size_t>(utf8SequenceLength(lead));
}

}  // namespace

template <class Unit>
std::vector<unsigned char> encodeUtf8(const std::basic_string<Unit>& text) {
    static_assert(sizeof(Unit) == 2 || sizeof(Unit) == 4, "UTF-16 or code points");
    std::vector<unsigned char> out;
    // Every unit yields at least one byte, so the text's size is a lower bound on the output.
    out.reserve(text.size());
    const std::basic_string_view<Unit> units(text);
    for (std::size_t i = 0; i < units.size();) {
        const Character c = characterAt(units, i);
        appendCodePoint(out, c.valid ? c.codePoint : replacementCharacter);
        // A UTF-16 pair advances i by two, so it is encoded once. A lone surrogate advances i by
        // one and becomes U+FFFD.
        i += c.units;
    }
    return out;
}

template <class Unit>
void appendDecodedUtf8(std::basic_string<Unit>& out, const std::vector<unsigned char>& bytes) {
    static_assert(sizeof(Unit) == 2 || sizeof(Unit) == 4, "UTF-16 or code points");
    // No sequence yields more units than it has bytes: four bytes give at most a pair, so
    // bytes.size() is an upper bound.
    out.reserve(out.size() + bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char lead = bytes[i];
        const std::size_t length = sequenceLength(lead);
        if (length == 0) invalidUtf8();
        if (length == 1) {
            out.push_back(static_cast<Unit>(lead));
            ++i;
            continue;
        }
        const std::size_t available = bytes.size() - i;
        // Every byte present must be valid, also in a sequence cut off at the end.
        for (std::size_t k = 1; k < length && k < available; ++k) {
            const unsigned char b = bytes[i + k];
            const bool ok = k == 1 ? secondByteAllowed(lead, b) : (b >= 0x80 && b <= 0xBF);
            if (!ok) invalidUtf8();
        }
        if (available < length) break;  // incomplete at the very end: dropped

        // The mask keeps the lead's payload bits. For E2 82 AC, with length 3, the mask is 0x0F,
        // giving 0x2, then 0x82, then 0x20AC.
        char32_t cp = lead & (0xFF >> (length + 1));
        for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (bytes[i + k] & 0x3F);
        if constexpr (sizeof(Unit) == 2) {
            // For example, U+1F600 less 0x10000 is 0xF600, which gives D800+0x3D = D83D and
            // DC00+0x200 = DE00.
            if (cp >= 0x10000) {
                cp -= 0x10000;
                out.push_back(static_cast<Unit>(0xD800 + (cp >> 10)));
                out.push_back(static_cast<Unit>(0xDC00 + (cp & 0x3FF)));
                i += length;
                continue;
            }
        }
        out.push_back(static_cast<Unit>(cp));
        i += length;
    }
}

template <class Unit>
std::basic_string<Unit> decodeUtf8(const std::vector<unsigned char>& bytes) {
    std::basic_string<Unit> out;
    appendDecodedUtf8(out, bytes);
    return out;
}

// These instantiations match the extern declarations in the header, so other files link against
// these copies.
template std::vector<unsigned char> encodeUtf8<wchar_t>(const std::wstring&);
template std::vector<unsigned char> encodeUtf8<char16_t>(const std::u16string&);
template std::vector<unsigned char> encodeUtf8<char32_t>(const std::u32string&);
template void appendDecodedUtf8<wchar_t>(std::wstring&, const std::vector<unsigned char>&);
template void appendDecodedUtf8<char16_t>(std::u16string&, const std::vector<unsigned char>&);
template void appendDecodedUtf8<char32_t>(std::u32string&, const std::vector<unsigned char>&);
template std::wstring decodeUtf8<wchar_t>(const std::vector<unsigned char>&);
template std::u16string decodeUtf8<char16_t>(const std::vector<unsigned char>&);
template std::u32string decodeUtf8<char32_t>(const std::vector<unsigned char>&);

std::vector<unsigned char> wstringToUtf8(const std::wstring& text) { return encodeUtf8(text); }

std::wstring utf8ToWstring(const std::vector<unsigned char>& bytes) { return decodeUtf8<wchar_t>(bytes); }
