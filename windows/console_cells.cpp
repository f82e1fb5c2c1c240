/*
 * Turns a screen layout into one flat block of console cells, window row by window row.
 * windowCells starts every cell as a blank in the console's attributes, then has putRowCells
 * overwrite each history row that falls inside the window, in its colour from historyAttributes,
 * and the input row in the console's attributes. putRowCells walks the text by UTF-16 unit: it
 * puts a surrogate pair in two plain cells, a control as a replacement character, and a wide
 * character as wideCharCellsHere chooses. A character that does not fit where the row ends stops
 * the row, and blanks fill what is left.
 */
#include "windows/console_cells.h"

#include <cstddef>
#include <string_view>

#include "linux/unicode.h"
#include "windows/console_width.h"

namespace {

// Clearing these keeps only the console's background bits, so a history colour never mixes with
// the console's own foreground.
constexpr WORD foregroundBits = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE | FOREGROUND_INTENSITY;
// These are cleared from both attribute arguments on entry, so a stray mark passed in can never
// land on a narrow cell.
constexpr WORD wideCharMarks = COMMON_LVB_LEADING_BYTE | COMMON_LVB_TRAILING_BYTE;
constexpr wchar_t zeroWidthSpace = 0x200B;

CHAR_INFO cellOf(wchar_t c, WORD attributes) {
    CHAR_INFO cell;
    cell.Char.UnicodeChar = c;
    cell.Attributes = attributes;
    return cell;
}

}  // namespace

WideCharCells wideCharCellsHere() {
    // Wine's ntdll exports its version; Windows' does not.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const bool wine = ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    return wine ? WideCharCells::oneThenZeroWidth : WideCharCells::leadingAndTrailing;
}

WORD historyAttributes(WORD console, bool own) {
    // Own lines are green and others red plus green; for console 0x1F, an own line gets (0x1F &
    // ~0x0F) | 0x02 = 0x12, keeping the background.
    const WORD colour = own ? FOREGROUND_GREEN : FOREGROUND_RED | FOREGROUND_GREEN;
    return static_cast<WORD>((console & ~foregroundBits) | colour);
}

void putRowCells(CHAR_INFO* row, int columns, const std::wstring& text, WORD textAttributes, WORD blank,
                 WideCharCells wide) {
    // The marks of a wide character's two cells are set here and nowhere else.
    textAttributes &= static_cast<WORD>(~wideCharMarks);
    blank &= static_cast<WORD>(~wideCharMarks);
    const std::wstring_view units(text);
    int column = 0;
    // The loop stops when either the text or the row runs out; each branch advances `at` by the
    // units it uses.
    for (std::size_t at = 0; at < units.size() && column < columns;) {
        const wchar_t c = units[at];
        // Consoles that do not join a surrogate pair keep a unit in each cell.
        if (characterAt(units, at).units == 2) {
            // Breaking here, rather than writing the high half alone, keeps a lone surrogate out
            // of the row; the cells left become blanks.
            if (column + 2 > columns) break;
            row[column++] = cellOf(c, textAttributes);
            row[column++] = cellOf(units[at + 1], textAttributes);
            at += 2;
            continue;
        }
        ++at;
        // -1 means a control, 2 a wide character; anything else takes one cell.
        const int width = consoleCellWidth(c);
        if (width != 2) {
            // A cell's character reaches Wine's terminal as it is: never a control.
            row[column++] = cellOf(width < 0 ? static_cast<wchar_t>(replacementCharacter) : c, textAttributes);
            continue;
        }
        // With one cell left, say columns 5 and column 4, the wide character is not written and
        // the last cell stays blank.
        if (column + 2 > columns) break;
        if (wide == WideCharCells::leadingAndTrailing) {
            row[column++] = cellOf(c, textAttributes | COMMON_LVB_LEADING_BYTE);
            row[column++] = cellOf(c, textAttributes | COMMON_LVB_TRAILING_BYTE);
        } else {
            row[column++] = cellOf(c, textAttributes);
            // The zero-width space fills the second buffer cell.
            row[column++] = cellOf(zeroWidthSpace, textAttributes);
        }
    }
    // This also pads a row that a break ended early.
    for (; column < columns; ++column) row[column] = cellOf(L' ', blank);
}

std::vector<CHAR_INFO> windowCells(const ScreenLayout& layout, const ConsoleWindow& window, WORD console,
                                   WideCharCells wide) {
    // An empty window gives an empty vector.
    if (window.columns < 1 || window.rows < 1) return {};
    const auto columns = static_cast<std::size_t>(window.columns);
    // Rows that no history line or input row covers stay as these blanks.
    std::vector<CHAR_INFO> cells(columns * static_cast<std::size_t>(window.rows), cellOf(L' ', console));
    const auto rowStart = [&](int row) { return cells.data() + static_cast<std::size_t>(row) * columns; };
    for (const HistoryRow& row : layout.history) {
        // Rows outside the window are skipped, so rowStart never points past the vector.
        if (row.row < 0 || row.row >= window.rows) continue;
        putRowCells(rowStart(row.row), window.columns, row.text, historyAttributes(console, row.own), console, wide);
    }
    // The input row uses the console's attributes for its text and its blanks alike.
    if (layout.inputRowIndex >= 0 && layout.inputRowIndex < window.rows)
        putRowCells(rowStart(layout.inputRowIndex), window.columns, layout.inputRow, console, console, wide);
    return cells;
}
