#include "linux/input_row.h"

#include <algorithm>

namespace {

template <class Unit>
bool isLowSurrogate(Unit unit) {
    const auto value = static_cast<char32_t>(unit);
    return sizeof(Unit) == 2 && value >= 0xDC00 && value <= 0xDFFF;
}

template <class Unit>
bool isHighSurrogate(Unit unit) {
    const auto value = static_cast<char32_t>(unit);
    return sizeof(Unit) == 2 && value >= 0xD800 && value <= 0xDBFF;
}

// Where the character that ends just before `end` begins: a surrogate pair
// is one character in 16-bit units.
template <class Unit>
std::size_t characterStartBefore(const std::basic_string<Unit>& text, std::size_t end) {
    if (end >= 2 && isLowSurrogate(text[end - 1]) && isHighSurrogate(text[end - 2])) return end - 2;
    return end - 1;
}

// The longest end of the drawn text that fits in `columns` cells, walked
// from the back so a long line costs only what is shown. It never starts
// with a character of no width: a combining mark without the character it
// belongs to would stand on the prompt's blank.
template <class Unit>
std::basic_string<Unit> fittingSuffix(const std::basic_string<Unit>& drawn, int columns, CellWidth width) {
    std::size_t start = drawn.size();
    int used = 0;
    while (start > 0) {
        const std::size_t before = characterStartBefore(drawn, start);
        const int cells = textCells(drawn.substr(before, start - before), width);
        if (used + cells > columns) break;
        used += cells;
        start = before;
    }
    while (start < drawn.size()) {
        std::size_t next = start + 1;
        if (next < drawn.size() && isHighSurrogate(drawn[start]) && isLowSurrogate(drawn[next])) ++next;
        if (textCells(drawn.substr(start, next - start), width) > 0) break;
        start = next;
    }
    return drawn.substr(start);
}

}  // namespace

template <class Unit>
InputRow<Unit> inputRow(const std::basic_string<Unit>& line, int columns, CellWidth width) {
    InputRow<Unit> row;
    if (columns < 1) return row;
    const std::basic_string<Unit> prompt{Unit('>'), Unit(' ')};
    const int promptCells = 2;
    const std::basic_string<Unit> drawn = printableText(line, width);
    const int room = columns - promptCells;
    if (textCells(drawn, width) <= room) {
        row.text = prompt + drawn;
    } else if (room > 1) {
        row.text = prompt + fittingSuffix(drawn, room - 1, width);
    } else {
        row.text = fittingPrefix(prompt, columns, width);
    }
    row.cursorColumn = std::min(textCells(row.text, width), columns - 1);
    return row;
}

#define CHAT_INPUT_ROW_INSTANTIATE(Unit) \
    template InputRow<Unit> inputRow<Unit>(const std::basic_string<Unit>&, int, CellWidth);
CHAT_INPUT_ROW_INSTANTIATE(wchar_t)
CHAT_INPUT_ROW_INSTANTIATE(char16_t)
CHAT_INPUT_ROW_INSTANTIATE(char32_t)
