// The input row as both programs draw it: the prompt "> " and the line being
// typed, where the end of the line (the place of typing) is always in view.
// No curses and no console calls here; the widths are each program's own.
#pragma once

#include <string>

#include "linux/screen_text.h"

template <class Unit>
struct InputRow {
    std::basic_string<Unit> text;  // what the row shows, never wider than the row
    int cursorColumn = 0;          // right after the text shown, never past the last column
};

// While "> " and the drawn line fit in `columns`, the row shows them whole.
// A longer line shows its last characters after "> ", as many as leave the
// last cell free, so the cursor stands right after the last character typed.
// A row narrower than the prompt shows what fits of the prompt alone.
template <class Unit>
InputRow<Unit> inputRow(const std::basic_string<Unit>& line, int columns, CellWidth width);

#define CHAT_INPUT_ROW_EXTERN(Unit) \
    extern template InputRow<Unit> inputRow<Unit>(const std::basic_string<Unit>&, int, CellWidth);
CHAT_INPUT_ROW_EXTERN(wchar_t)
CHAT_INPUT_ROW_EXTERN(char16_t)
CHAT_INPUT_ROW_EXTERN(char32_t)
#undef CHAT_INPUT_ROW_EXTERN
