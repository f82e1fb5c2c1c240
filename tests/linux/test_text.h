// What the screen-text tests share: a terminal's widths fixed so the cases do
// not depend on the locale, and a text in 16-bit units.
#pragma once

#include <string>

namespace test_text {

// Combining accents take no cell, CJK ideographs and emoji take two,
// controls and the private-use area cannot be shown.
inline int testWidth(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0xE000 && c <= 0xF8FF)) return -1;
    if (c >= 0x300 && c <= 0x36F) return 0;
    if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x1F300 && c <= 0x1F64F)) return 2;
    return 1;
}

// The same text in 16-bit units: characters above U+FFFF become pairs.
inline std::u16string utf16(const std::u32string& text) {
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

}  // namespace test_text
