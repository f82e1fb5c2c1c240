// What the chat screen shows in a console, worked out without touching one:
// the part of the screen buffer that is the screen, and the text of every
// row. console_screen.cpp writes it; tests feed it screen-buffer records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

#include "linux/screen_text.h"

// The visible window of the screen buffer, in buffer cells: the chat screen
// is laid out against it and drawn inside it, whatever the buffer holds
// above (scroll-back), below or beside it.
struct ConsoleWindow {
    SHORT left = 0;
    SHORT top = 0;
    int columns = 0;
    int rows = 0;
};

// srWindow, clipped to the buffer.
ConsoleWindow consoleWindowOf(const CONSOLE_SCREEN_BUFFER_INFO& info);

struct HistoryRow {
    int row;  // from the window's top row
    std::wstring text;
    bool own;  // the line's colour
};

struct ScreenLayout {
    std::vector<HistoryRow> history;  // top to bottom, above the input row
    std::wstring inputRow;            // "> " and the input's end in view (linux/input_row.h)
    int inputRowIndex = 0;            // the window's last row
    int cursorColumn = 0;             // after the text shown, by console cells
};

// History rows from historyRows in linux/screen_text.h: only the lines in
// view are read, and the rows of long ones are kept in `kept` (line i of
// `lines` being number firstLineNumber + i of the run).
ScreenLayout layOutScreen(const ConsoleWindow& window, const std::vector<std::wstring>& lines,
                          const std::vector<bool>& own, const std::wstring& input, KeptRows<wchar_t>& kept,
                          std::uint64_t firstLineNumber);

// The same with nothing kept from an earlier layout.
ScreenLayout layOutScreen(const ConsoleWindow& window, const std::vector<std::wstring>& lines,
                          const std::vector<bool>& own, const std::wstring& input);

// The input row alone, for an edit.
ScreenLayout layOutInputRow(const ConsoleWindow& window, const std::wstring& input);
