#include "linux/screen_text.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

// One character of a wide string: its code point, how many units it takes,
// and whether it is a character at all (not a lone surrogate or a value past
// U+10FFFF).
struct Character {
    char32_t codePoint;
    std::size_t units;
    bool valid;
};

bool isSurrogate(char32_t value) { return value >= 0xD800 && value <= 0xDFFF; }

template <class Unit>
Character characterAt(const std::basic_string<Unit>& text, std::size_t at) {
    if constexpr (sizeof(Unit) == 2) {
        const char32_t unit = static_cast<char16_t>(text[at]);
        if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < text.size()) {
            const char32_t low = static_cast<char16_t>(text[at + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) return {0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), 2, true};
        }
        return {unit, 1, !isSurrogate(unit)};
    } else {
        const char32_t value = static_cast<char32_t>(text[at]);
        return {value, 1, value <= 0x10FFFF && !isSurrogate(value)};
    }
}

// Calls visit(character, first unit) for every character in order.
template <class Unit, class Visit>
void forEachCharacter(const std::basic_string<Unit>& text, Visit visit) {
    for (std::size_t at = 0; at < text.size();) {
        const Character c = characterAt(text, at);
        visit(c, at);
        at += c.units;
    }
}

// Drawn text holds only characters the terminal shows; anything else that
// reaches the layout still takes a cell, as its stand-in would.
int cellsOf(const Character& c, CellWidth width) {
    if (!c.valid) return 1;
    const int cells = width(c.codePoint);
    return cells < 0 ? 1 : cells;
}

}  // namespace

template <class Unit>
std::basic_string<Unit> printableText(const std::basic_string<Unit>& text, CellWidth width) {
    const Unit standIn = width(replacementCharacter) == 1 ? static_cast<Unit>(replacementCharacter) : Unit('?');
    std::basic_string<Unit> drawn;
    drawn.reserve(text.size());
    forEachCharacter(text, [&](const Character& c, std::size_t at) {
        if (!c.valid) {
            drawn += standIn;
        } else if (c.codePoint < 0x20) {
            drawn += Unit('^');
            drawn += static_cast<Unit>(c.codePoint + 0x40);
        } else if (c.codePoint == 0x7F) {
            drawn += Unit('^');
            drawn += Unit('?');
        } else if ((c.codePoint >= 0x80 && c.codePoint <= 0x9F) || width(c.codePoint) < 0) {
            drawn += standIn;
        } else {
            drawn.append(text, at, c.units);
        }
    });
    return drawn;
}

template <class Unit>
int textCells(const std::basic_string<Unit>& drawn, CellWidth width) {
    int cells = 0;
    forEachCharacter(drawn, [&](const Character& c, std::size_t) { cells += cellsOf(c, width); });
    return cells;
}

template <class Unit>
std::vector<std::basic_string<Unit>> wrapRows(const std::basic_string<Unit>& drawn, int columns, CellWidth width) {
    std::vector<std::basic_string<Unit>> rows;
    if (columns < 1) return rows;
    std::basic_string<Unit> row;
    int used = 0;
    forEachCharacter(drawn, [&](const Character& c, std::size_t at) {
        const int cells = cellsOf(c, width);
        if (used > 0 && used + cells > columns) {
            rows.push_back(std::move(row));
            row.clear();
            used = 0;
        }
        row.append(drawn, at, c.units);
        used += cells;
    });
    rows.push_back(std::move(row));
    return rows;
}

template <class Unit>
std::basic_string<Unit> fittingPrefix(const std::basic_string<Unit>& drawn, int columns, CellWidth width) {
    std::size_t end = 0;
    int used = 0;
    bool full = false;
    forEachCharacter(drawn, [&](const Character& c, std::size_t at) {
        if (full) return;
        const int cells = cellsOf(c, width);
        if (used + cells > columns) {
            full = true;
            return;
        }
        used += cells;
        end = at + c.units;
    });
    return drawn.substr(0, end);
}

template <class Unit>
std::vector<ScreenRow<Unit>> historyRows(std::size_t lineCount, int rows, int columns,
                                         const std::function<std::basic_string<Unit>(std::size_t)>& drawnLine,
                                         CellWidth width) {
    std::vector<ScreenRow<Unit>> shown;
    if (rows < 1 || columns < 1) return shown;
    const std::size_t wanted = static_cast<std::size_t>(rows);

    // Newest line first, each line's rows in order, until the screen is full.
    std::vector<ScreenRow<Unit>> newestFirst;
    std::size_t lineRows = 0;
    for (std::size_t line = lineCount; line-- > 0 && lineRows < wanted;) {
        std::vector<std::basic_string<Unit>> wrapped = wrapRows(drawnLine(line), columns, width);
        lineRows += wrapped.size();
        for (auto row = wrapped.rbegin(); row != wrapped.rend(); ++row) newestFirst.push_back({line, std::move(*row)});
    }
    // Rows past the top of the screen belong to the oldest line shown.
    if (newestFirst.size() > wanted) newestFirst.resize(wanted);
    shown.assign(std::make_move_iterator(newestFirst.rbegin()), std::make_move_iterator(newestFirst.rend()));
    return shown;
}

#define CHAT_SCREEN_TEXT_INSTANTIATE(Unit)                                                                         \
    template std::basic_string<Unit> printableText<Unit>(const std::basic_string<Unit>&, CellWidth);              \
    template int textCells<Unit>(const std::basic_string<Unit>&, CellWidth);                                      \
    template std::vector<std::basic_string<Unit>> wrapRows<Unit>(const std::basic_string<Unit>&, int, CellWidth); \
    template std::basic_string<Unit> fittingPrefix<Unit>(const std::basic_string<Unit>&, int, CellWidth);         \
    template std::vector<ScreenRow<Unit>> historyRows<Unit>(                                                      \
        std::size_t, int, int, const std::function<std::basic_string<Unit>(std::size_t)>&, CellWidth);
CHAT_SCREEN_TEXT_INSTANTIATE(wchar_t)
CHAT_SCREEN_TEXT_INSTANTIATE(char16_t)
CHAT_SCREEN_TEXT_INSTANTIATE(char32_t)
