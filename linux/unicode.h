// The Unicode facts that the text code of both programs rests on, stated
// once: surrogates, the stand-in character, the character at a position of a
// 16- or 32-bit string, and the length of a UTF-8 sequence by its first byte.
// 32-bit units are code points (Linux wchar_t); 16-bit units are UTF-16
// (Windows wchar_t), where a surrogate pair is one character.
#pragma once

#include <cstddef>
#include <string_view>
#include <type_traits>

// Shown or encoded in place of what cannot be.
inline constexpr char32_t replacementCharacter = 0xFFFD;
inline constexpr char32_t lastCodePoint = 0x10FFFF;

constexpr bool isHighSurrogate(char32_t value) { return value >= 0xD800 && value <= 0xDBFF; }
constexpr bool isLowSurrogate(char32_t value) { return value >= 0xDC00 && value <= 0xDFFF; }
constexpr bool isSurrogate(char32_t value) { return value >= 0xD800 && value <= 0xDFFF; }

// A code point, and false for a lone surrogate or a value past U+10FFFF.
constexpr bool isCharacter(char32_t value) { return value <= lastCodePoint && !isSurrogate(value); }

// One character of a wide string: its code point, how many units it takes,
// and whether it is a character at all (see isCharacter).
struct Character {
    char32_t codePoint;
    std::size_t units;
    bool valid;
};

// The character that starts at `at` (which must be inside the text).
template <class Unit>
constexpr Character characterAt(std::basic_string_view<Unit> text, std::size_t at) {
    static_assert(sizeof(Unit) == 2 || sizeof(Unit) == 4, "UTF-16 or code points");
    if constexpr (sizeof(Unit) == 2) {
        const char32_t unit = static_cast<char16_t>(text[at]);
        if (isHighSurrogate(unit) && at + 1 < text.size()) {
            const char32_t low = static_cast<char16_t>(text[at + 1]);
            if (isLowSurrogate(low)) return {0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), 2, true};
        }
        return {unit, 1, !isSurrogate(unit)};
    } else {
        // Through the unsigned type: a negative 32-bit wchar_t is out of range,
        // not a small code point.
        const char32_t value = static_cast<char32_t>(static_cast<std::make_unsigned_t<Unit>>(text[at]));
        return {value, 1, isCharacter(value)};
    }
}

// Where the character that ends right before `end` (above 0) begins.
template <class Unit>
constexpr std::size_t characterStartBefore(std::basic_string_view<Unit> text, std::size_t end) {
    if constexpr (sizeof(Unit) == 2) {
        if (end >= 2 && characterAt(text, end - 2).units == 2) return end - 2;
    }
    return end - 1;
}

// Bytes in a UTF-8 sequence, judged by the form of its first byte alone:
// 2 for 110xxxxx, 3 for 1110xxxx, 4 for 11110xxx, 1 for any other byte.
// Whether the sequence is well-formed is the decoder's to judge.
constexpr int utf8SequenceLength(unsigned char first) {
    if ((first & 0xE0) == 0xC0) return 2;
    if ((first & 0xF0) == 0xE0) return 3;
    if ((first & 0xF8) == 0xF0) return 4;
    return 1;
}
