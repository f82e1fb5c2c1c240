#include "linux/screen_text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

#include "linux/unicode.h"

namespace {

// Asks for the character before it in emoji presentation, which many
// terminals draw two columns wide while wcwidth, and so curses, counts it
// one: curses' cursor and the terminal's would part, and the row spill onto
// the next. Without it the character is drawn as text, one column on every
// terminal.
constexpr char32_t emojiPresentationSelector = 0xFE0F;

// Calls visit(character, first unit) for every character in order.
template <class Unit, class Visit>
void forEachCharacter(const std::basic_string<Unit>& text, Visit visit) {
    for (std::size_t at = 0; at < text.size();) {
        const Character c = characterAt<Unit>(text, at);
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

template <class Unit>
Unit standInFor(CellWidth width) {
    return width(replacementCharacter) == 1 ? static_cast<Unit>(replacementCharacter) : Unit('?');
}

// Calls emit(units, count, cells) for every piece of the text as
// printableText draws it, without building the drawn text: a control is two
// pieces ('^' and its letter), so a row may break between them as it would
// in the drawn text, and U+FE0F is no piece at all. Printable ASCII, most of
// any text, needs no width.
template <class Unit, class Emit>
void forEachDrawnPiece(std::basic_string_view<Unit> text, CellWidth width, Unit standIn, Emit emit) {
    for (std::size_t at = 0; at < text.size();) {
        const Unit unit = text[at];
        if (unit >= Unit(0x20) && unit < Unit(0x7F)) {
            emit(&text[at], 1, 1);
            ++at;
            continue;
        }
        const Character c = characterAt<Unit>(text, at);
        if (c.valid && c.codePoint == emojiPresentationSelector) {
            at += c.units;
            continue;
        }
        if (c.valid && c.codePoint < 0x20) {
            const Unit caret[2] = {Unit('^'), static_cast<Unit>(c.codePoint + 0x40)};
            emit(&caret[0], 1, 1);
            emit(&caret[1], 1, 1);
        } else if (c.valid && c.codePoint == 0x7F) {
            const Unit caret[2] = {Unit('^'), Unit('?')};
            emit(&caret[0], 1, 1);
            emit(&caret[1], 1, 1);
        } else {
            const int cells = c.valid && !(c.codePoint >= 0x80 && c.codePoint <= 0x9F) ? width(c.codePoint) : -1;
            if (cells < 0) {
                emit(&standIn, 1, 1);
            } else {
                emit(&text[at], c.units, cells);
            }
        }
        at += c.units;
    }
}

// Builds the rows of one line piece by piece and keeps only the last `keep`
// of them, reusing their buffers, so that wrapping a line of millions of
// rows holds a screenful.
template <class Unit>
class RowBuilder {
public:
    RowBuilder(int columns, std::size_t keep)
        : columns_(columns),
          indent_(columns >= continuationIndent + 2 ? continuationIndent : 0),
          capacity_(columns),
          keep_(keep) {}

    void add(const Unit* units, std::size_t count, int cells) {
        if (cells == 0) {
            if (zeroWidthRun_ < zeroWidthKept) row_.append(units, count);
            ++zeroWidthRun_;
            return;
        }
        if (used_ > 0 && used_ + cells > capacity_) {
            finishRow();
            row_.assign(static_cast<std::size_t>(indent_), Unit(' '));
            used_ = 0;
            capacity_ = columns_ - indent_;
        }
        row_.append(units, count);
        used_ += cells;
        zeroWidthRun_ = 0;
    }

    LineTail<Unit> finish() {
        finishRow();
        std::rotate(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(next_), kept_.end());
        return {rowCount_, std::move(kept_)};
    }

private:
    void finishRow() {
        ++rowCount_;
        if (keep_ == 0) return;
        if (kept_.size() < keep_) {
            kept_.push_back(std::move(row_));
            row_ = {};
        } else {
            std::swap(kept_[next_], row_);
            next_ = (next_ + 1) % keep_;
        }
        row_.clear();
    }

    const int columns_;
    const int indent_;
    int capacity_;
    const std::size_t keep_;
    std::basic_string<Unit> row_;
    int used_ = 0;
    std::size_t zeroWidthRun_ = 0;
    std::size_t rowCount_ = 0;
    std::vector<std::basic_string<Unit>> kept_;
    std::size_t next_ = 0;  // the oldest kept row, once kept_ is full
};

}  // namespace

template <class Unit>
std::basic_string<Unit> printableText(const std::basic_string<Unit>& text, CellWidth width) {
    std::basic_string<Unit> drawn;
    drawn.reserve(text.size());
    forEachDrawnPiece<Unit>(text, width, standInFor<Unit>(width),
                            [&](const Unit* units, std::size_t count, int) { drawn.append(units, count); });
    return drawn;
}

template <class Unit>
int textCells(const std::basic_string<Unit>& drawn, CellWidth width) {
    int cells = 0;
    forEachCharacter(drawn, [&](const Character& c, std::size_t) { cells += cellsOf(c, width); });
    return cells;
}

template <class Unit>
LineTail<Unit> wrapLineTail(const HistoryLine<Unit>& line, int columns, std::size_t keep, CellWidth width) {
    if (columns < 1) return {};
    RowBuilder<Unit> rows(columns, keep);
    const Unit standIn = standInFor<Unit>(width);
    const auto add = [&](const Unit* units, std::size_t count, int cells) { rows.add(units, count, cells); };
    forEachDrawnPiece<Unit>(line.prefix, width, standIn, add);
    forEachDrawnPiece<Unit>(line.text, width, standIn, add);
    return rows.finish();
}

template <class Unit>
std::vector<std::basic_string<Unit>> wrapRows(const std::basic_string<Unit>& drawn, int columns, CellWidth width) {
    // Drawn text is printable, so drawing it again changes nothing.
    return wrapLineTail<Unit>({{}, drawn}, columns, SIZE_MAX, width).rows;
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
std::basic_string<Unit> fittingSuffix(const std::basic_string<Unit>& drawn, int columns, CellWidth width) {
    const std::basic_string_view<Unit> text(drawn);
    std::size_t start = text.size();
    int used = 0;
    while (start > 0) {
        const std::size_t before = characterStartBefore(text, start);
        const int cells = cellsOf(characterAt(text, before), width);
        if (used + cells > columns) break;
        used += cells;
        start = before;
    }
    while (start < text.size()) {
        const Character c = characterAt(text, start);
        if (cellsOf(c, width) > 0) break;
        start += c.units;
    }
    return drawn.substr(start);
}

template <class Unit>
void KeptRows<Unit>::beginLayout(int columns, CellWidth width) {
    if (columns != columns_ || width != width_) lines_.clear();
    columns_ = columns;
    width_ = width;
    for (auto& [number, kept] : lines_) kept.used = false;
}

template <class Unit>
const LineTail<Unit>& KeptRows<Unit>::tailOf(std::uint64_t number, const HistoryLine<Unit>& line,
                                             std::size_t needed) {
    const auto found = lines_.find(number);
    if (found != lines_.end()) {
        Kept& kept = found->second;
        if (kept.tail.rows.size() >= std::min(kept.tail.rowCount, needed)) {
            kept.used = true;
            return kept.tail;
        }
        lines_.erase(found);
    }
    Kept kept{wrapLineTail(line, columns_, needed, width_), true};
    return lines_.insert_or_assign(number, std::move(kept)).first->second.tail;
}

template <class Unit>
void KeptRows<Unit>::endLayout() {
    std::erase_if(lines_, [](const auto& entry) { return !entry.second.used; });
}

template <class Unit>
std::vector<ScreenRow<Unit>> historyRows(std::size_t lineCount, int rows, int columns,
                                         const std::function<HistoryLine<Unit>(std::size_t)>& lineAt,
                                         CellWidth width, KeptRows<Unit>& kept, std::uint64_t firstLineNumber) {
    std::vector<ScreenRow<Unit>> shown;
    if (rows < 1 || columns < 1) return shown;
    kept.beginLayout(columns, width);

    // Newest line first, each line's rows from its last, until the screen is
    // full; rows past the top of the screen belong to the oldest line shown.
    std::vector<ScreenRow<Unit>> newestFirst;
    std::size_t remaining = static_cast<std::size_t>(rows);
    for (std::size_t line = lineCount; line-- > 0 && remaining > 0;) {
        const HistoryLine<Unit> text = lineAt(line);
        LineTail<Unit> fresh;
        const LineTail<Unit>* tail = &fresh;
        if (text.prefix.size() + text.text.size() >= KeptRows<Unit>::longLine) {
            tail = &kept.tailOf(firstLineNumber + line, text, remaining);
        } else {
            fresh = wrapLineTail(text, columns, remaining, width);
        }
        const std::size_t take = std::min(tail->rows.size(), remaining);
        for (std::size_t k = 0; k < take; ++k) newestFirst.push_back({line, tail->rows[tail->rows.size() - 1 - k]});
        remaining -= take;
    }
    kept.endLayout();
    shown.assign(std::make_move_iterator(newestFirst.rbegin()), std::make_move_iterator(newestFirst.rend()));
    return shown;
}

#define CHAT_SCREEN_TEXT_INSTANTIATE(Unit)                                                                         \
    template std::basic_string<Unit> printableText<Unit>(const std::basic_string<Unit>&, CellWidth);              \
    template int textCells<Unit>(const std::basic_string<Unit>&, CellWidth);                                      \
    template std::vector<std::basic_string<Unit>> wrapRows<Unit>(const std::basic_string<Unit>&, int, CellWidth); \
    template std::basic_string<Unit> fittingPrefix<Unit>(const std::basic_string<Unit>&, int, CellWidth);         \
    template std::basic_string<Unit> fittingSuffix<Unit>(const std::basic_string<Unit>&, int, CellWidth);         \
    template LineTail<Unit> wrapLineTail<Unit>(const HistoryLine<Unit>&, int, std::size_t, CellWidth);            \
    template class KeptRows<Unit>;                                                                                \
    template std::vector<ScreenRow<Unit>> historyRows<Unit>(                                                      \
        std::size_t, int, int, const std::function<HistoryLine<Unit>(std::size_t)>&, CellWidth, KeptRows<Unit>&,  \
        std::uint64_t);
CHAT_SCREEN_TEXT_INSTANTIATE(wchar_t)
CHAT_SCREEN_TEXT_INSTANTIATE(char16_t)
CHAT_SCREEN_TEXT_INSTANTIATE(char32_t)
