// Chat text as it stands on a screen of character cells, for both programs:
// what is drawn for a line, and which rows of the history are in view. A
// peer's text is hostile: nothing drawn may move the drawing position or
// reach the terminal as a control. No curses and no console calls here.
//
// The rules depend only on the width of the code unit, as in text_convert.h:
// 32-bit units are code points (Linux wchar_t), 16-bit units are UTF-16
// (Windows wchar_t, where a surrogate pair is one character). Every width is
// instantiated on every platform, so each set of rules is tested anywhere.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Cells a character takes on the terminal: 0 (combining), 1 or 2 (wide), or
// negative for a character the terminal cannot show.
using CellWidth = int (*)(char32_t);

// The line as it is drawn: C0 controls and DEL in caret notation (^@ .. ^_,
// ^?), so a carriage return shows as ^M and ESC as ^[; C1 controls, lone
// surrogates, values above U+10FFFF and characters of negative width as one
// stand-in, U+FFFD (or '?' where the terminal cannot show U+FFFD either).
template <class Unit>
std::basic_string<Unit> printableText(const std::basic_string<Unit>& text, CellWidth width);

// Cells a drawn text takes on one row that is wide enough.
template <class Unit>
int textCells(const std::basic_string<Unit>& drawn, CellWidth width);

// The drawn text broken into rows of at most `columns` cells, as a terminal
// wraps it: a character that does not fit starts the next row whole (a wide
// one never splits), a combining one stays with what it follows, and an
// empty text takes one row. A character wider than the row stands alone on
// one. No rows at all when `columns` is below 1.
template <class Unit>
std::vector<std::basic_string<Unit>> wrapRows(const std::basic_string<Unit>& drawn, int columns, CellWidth width);

// The longest start of the drawn text that fits in `columns` cells.
template <class Unit>
std::basic_string<Unit> fittingPrefix(const std::basic_string<Unit>& drawn, int columns, CellWidth width);

// One row of the history area and the part of a line that stands on it.
template <class Unit>
struct ScreenRow {
    std::size_t line;  // index of the line in the history
    std::basic_string<Unit> text;
};

// The history rows in view in `rows` rows of `columns` columns, top to
// bottom, as a terminal that printed the lines one after another shows them:
// from the top row while the whole history fits; otherwise the newest line's
// last row is the bottom row, older lines stand above it as far as rows
// remain, and the oldest of them is cut at the top. Only the lines in view
// are asked for (`drawnLine(i)`: line i as drawn), newest first, so the cost
// follows the screen and not the length of the history.
template <class Unit>
std::vector<ScreenRow<Unit>> historyRows(std::size_t lineCount, int rows, int columns,
                                         const std::function<std::basic_string<Unit>(std::size_t)>& drawnLine,
                                         CellWidth width);

#define CHAT_SCREEN_TEXT_EXTERN(Unit)                                                                              \
    extern template std::basic_string<Unit> printableText<Unit>(const std::basic_string<Unit>&, CellWidth);       \
    extern template int textCells<Unit>(const std::basic_string<Unit>&, CellWidth);                               \
    extern template std::vector<std::basic_string<Unit>> wrapRows<Unit>(const std::basic_string<Unit>&, int,      \
                                                                        CellWidth);                               \
    extern template std::basic_string<Unit> fittingPrefix<Unit>(const std::basic_string<Unit>&, int, CellWidth);  \
    extern template std::vector<ScreenRow<Unit>> historyRows<Unit>(                                               \
        std::size_t, int, int, const std::function<std::basic_string<Unit>(std::size_t)>&, CellWidth);
CHAT_SCREEN_TEXT_EXTERN(wchar_t)
CHAT_SCREEN_TEXT_EXTERN(char16_t)
CHAT_SCREEN_TEXT_EXTERN(char32_t)
#undef CHAT_SCREEN_TEXT_EXTERN
