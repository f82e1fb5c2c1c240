#include "windows/console_width.h"

#include <algorithm>
#include <iterator>

#include "linux/unicode.h"

namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// The assigned characters of the Basic Multilingual Plane whose East Asian
// width is W or F (Unicode 14), and those that glibc's wcwidth and the
// terminals that follow it draw two columns wide besides (U+3248..U+324F,
// U+4DC0..U+4DFF); runs joined across unassigned code points.
constexpr Range wideRanges[] = {
    {0x1100, 0x115F}, {0x231A, 0x231B}, {0x2329, 0x232A}, {0x23E9, 0x23EC}, {0x23F0, 0x23F0}, {0x23F3, 0x23F3},
    {0x25FD, 0x25FE}, {0x2614, 0x2615}, {0x2648, 0x2653}, {0x267F, 0x267F}, {0x2693, 0x2693}, {0x26A1, 0x26A1},
    {0x26AA, 0x26AB}, {0x26BD, 0x26BE}, {0x26C4, 0x26C5}, {0x26CE, 0x26CE}, {0x26D4, 0x26D4}, {0x26EA, 0x26EA},
    {0x26F2, 0x26F3}, {0x26F5, 0x26F5}, {0x26FA, 0x26FA}, {0x26FD, 0x26FD}, {0x2705, 0x2705}, {0x270A, 0x270B},
    {0x2728, 0x2728}, {0x274C, 0x274C}, {0x274E, 0x274E}, {0x2753, 0x2755}, {0x2757, 0x2757}, {0x2795, 0x2797},
    {0x27B0, 0x27B0}, {0x27BF, 0x27BF}, {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55}, {0x2E80, 0x303E},
    {0x3041, 0xA4C6}, {0xA960, 0xA97C}, {0xAC00, 0xD7A3}, {0xF900, 0xFAD9},
    {0xFE10, 0xFE19}, {0xFE30, 0xFE6B}, {0xFF01, 0xFF60}, {0xFFE0, 0xFFE6},
};

bool isWide(char32_t c) {
    const Range* after = std::upper_bound(std::begin(wideRanges), std::end(wideRanges), c,
                                          [](char32_t value, const Range& range) { return value < range.first; });
    return after != std::begin(wideRanges) && c <= std::prev(after)->last;
}

}  // namespace

int consoleCellWidth(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return -1;
    if (!isCharacter(c)) return -1;
    if (c > 0xFFFF) return 2;
    return isWide(c) ? 2 : 1;
}
