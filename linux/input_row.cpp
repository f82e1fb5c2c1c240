/*
 * Fits the prompt and the typed line into one row of a given width, cutting from the front so that
 * the end of the line stays in view.
 */
#include "linux/input_row.h"

#include <algorithm>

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
        // Example: 10 columns leave 8 cells; a 12-cell line shows its last 7, and the cursor lands
        // in column 9, the last one.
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
