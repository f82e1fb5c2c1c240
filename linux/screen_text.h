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
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Cells a character takes on the terminal: 0 (combining), 1 or 2 (wide), or
// negative for a character the terminal cannot show.
using CellWidth = int (*)(char32_t);

// The line as it is drawn: C0 controls and DEL in caret notation (^@ .. ^_,
// ^?), so a carriage return shows as ^M and ESC as ^[; C1 controls, lone
// surrogates, values above U+10FFFF and characters of negative width as one
// stand-in, U+FFFD (or '?' where the terminal cannot show U+FFFD either).
// U+FE0F, the emoji presentation selector, is not drawn: the character
// before it then shows as text, as wide as `width` counts it, on every
// terminal (the stored and sent text keep it).
template <class Unit>
std::basic_string<Unit> printableText(const std::basic_string<Unit>& text, CellWidth width);

// Cells a drawn text takes on one row that is wide enough.
template <class Unit>
int textCells(const std::basic_string<Unit>& drawn, CellWidth width);

// Blank cells that open every row of a history line after its first: only a
// line's first row starts at the left edge, so no wrapped row can pass for
// a line of its own (a sender's key at the start of a row).
constexpr int continuationIndent = 2;

// Zero-width characters kept after one character (or at the start of a
// line): curses keeps at most five characters in a cell, and a run longer
// than any cell holds would only cost time to draw. The rest are not shown.
constexpr int zeroWidthKept = 4;

// The drawn text broken into rows of at most `columns` cells, as the history
// shows it: a character that does not fit starts the next row whole (a wide
// one never splits), a zero-width one stays with what it follows (at most
// zeroWidthKept of them), and an empty text takes one row. Every row after
// the first starts with continuationIndent blanks, which count in its width,
// where the row has room for them and a wide character besides. A character
// wider than the row stands alone on one. No rows at all when `columns` is
// below 1.
template <class Unit>
std::vector<std::basic_string<Unit>> wrapRows(const std::basic_string<Unit>& drawn, int columns, CellWidth width);

// The longest start of the drawn text that fits in `columns` cells.
template <class Unit>
std::basic_string<Unit> fittingPrefix(const std::basic_string<Unit>& drawn, int columns, CellWidth width);

// The longest end of the drawn text that fits in `columns` cells, walked from
// the back so a long text costs only what is kept. It never starts with a
// character of no width: a combining mark without the character it belongs
// to would stand on whatever is drawn before it.
template <class Unit>
std::basic_string<Unit> fittingSuffix(const std::basic_string<Unit>& drawn, int columns, CellWidth width);

// One row of the history area and the part of a line that stands on it.
template <class Unit>
struct ScreenRow {
    std::size_t line;  // index of the line in the history
    std::basic_string<Unit> text;
};

// A history line as the layout reads it, in place: nothing is copied whole.
template <class Unit>
struct HistoryLine {
    std::basic_string_view<Unit> prefix;  // drawn before the text (the Windows sender tag); printable already
    std::basic_string_view<Unit> text;    // as stored; drawn as printableText draws it
};

// The last rows of one line wrapped as wrapRows wraps, and how many rows the
// whole line takes.
template <class Unit>
struct LineTail {
    std::size_t rowCount = 0;
    std::vector<std::basic_string<Unit>> rows;  // the last min(rowCount, keep) rows, in order
};

// The line wrapped as wrapRows wraps it, keeping only its last `keep` rows.
template <class Unit>
LineTail<Unit> wrapLineTail(const HistoryLine<Unit>& line, int columns, std::size_t keep, CellWidth width);

// The rows of long lines, kept from one layout to the next so that a line
// of millions of characters is wrapped once per width, not on every redraw.
// A line is known by its number in the run alone: trimming or clearing the
// history never gives a number to another line, and a line is never changed
// once added. Only lines in view at the last layout are kept.
template <class Unit>
class KeptRows {
public:
    // Lines shorter than this are wrapped afresh each time: it costs what
    // their rows cost.
    static constexpr std::size_t longLine = 1024;

    void beginLayout(int columns, CellWidth width);
    // The line's last rows, at least `needed` of them where it has so many.
    const LineTail<Unit>& tailOf(std::uint64_t number, const HistoryLine<Unit>& line, std::size_t needed);
    // Forgets the lines that were not asked for since beginLayout.
    void endLayout();
    std::size_t size() const { return lines_.size(); }

private:
    struct Kept {
        LineTail<Unit> tail;
        bool used;
    };
    int columns_ = 0;
    CellWidth width_ = nullptr;
    std::unordered_map<std::uint64_t, Kept> lines_;
};

// The history rows in view in `rows` rows of `columns` columns, top to
// bottom, as a terminal that printed the lines one after another shows them:
// from the top row while the whole history fits; otherwise the newest line's
// last row is the bottom row, older lines stand above it as far as rows
// remain, and the oldest of them is cut at the top. Only the lines in view
// are asked for (`lineAt(i)`: line i), newest first, so the cost follows the
// screen and not the length of the history; `kept` holds the rows of long
// lines between calls, line i being number `firstLineNumber + i` of the run.
template <class Unit>
std::vector<ScreenRow<Unit>> historyRows(std::size_t lineCount, int rows, int columns,
                                         const std::function<HistoryLine<Unit>(std::size_t)>& lineAt,
                                         CellWidth width, KeptRows<Unit>& kept, std::uint64_t firstLineNumber);

#define CHAT_SCREEN_TEXT_EXTERN(Unit)                                                                              \
    extern template std::basic_string<Unit> printableText<Unit>(const std::basic_string<Unit>&, CellWidth);       \
    extern template int textCells<Unit>(const std::basic_string<Unit>&, CellWidth);                               \
    extern template std::vector<std::basic_string<Unit>> wrapRows<Unit>(const std::basic_string<Unit>&, int,      \
                                                                        CellWidth);                               \
    extern template std::basic_string<Unit> fittingPrefix<Unit>(const std::basic_string<Unit>&, int, CellWidth);  \
    extern template std::basic_string<Unit> fittingSuffix<Unit>(const std::basic_string<Unit>&, int, CellWidth);  \
    extern template LineTail<Unit> wrapLineTail<Unit>(const HistoryLine<Unit>&, int, std::size_t, CellWidth);     \
    extern template class KeptRows<Unit>;                                                                         \
    extern template std::vector<ScreenRow<Unit>> historyRows<Unit>(                                               \
        std::size_t, int, int, const std::function<HistoryLine<Unit>(std::size_t)>&, CellWidth, KeptRows<Unit>&,  \
        std::uint64_t);
CHAT_SCREEN_TEXT_EXTERN(wchar_t)
CHAT_SCREEN_TEXT_EXTERN(char16_t)
CHAT_SCREEN_TEXT_EXTERN(char32_t)
#undef CHAT_SCREEN_TEXT_EXTERN
