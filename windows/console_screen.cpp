#include "windows/console_screen.h"

#include <cstddef>
#include <mutex>
#include <vector>

#include "linux/shared_state.h"
#include "windows/console_cells.h"
#include "windows/console_keys.h"
#include "windows/console_layout.h"

std::wstring input;
HANDLE hStdOut = nullptr;

namespace {

constexpr UINT utf8CodePage = 65001;

WideCharCells wideCharCells() {
    static const WideCharCells here = wideCharCellsHere();
    return here;
}

// The rows of the long lines in view, from one redraw to the next (main
// thread, under historyMutex).
KeptRows<wchar_t> keptRows;

struct Screen {
    bool console = false;
    ConsoleWindow window;
    WORD attributes = 0;  // the console's own, for blanks and the input row
};

Screen screen() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(hStdOut, &info)) {
        return {false, {0, 0, fallbackConsoleSize.X, fallbackConsoleSize.Y}, 0};
    }
    return {true, consoleWindowOf(info), info.wAttributes};
}

COORD cell(const ConsoleWindow& window, int row, int column) {
    return COORD{static_cast<SHORT>(window.left + column), static_cast<SHORT>(window.top + row)};
}

// Blanks one window row from `column` to the window's right edge; the cells
// beside the window stay as they are.
void blankRow(const Screen& s, int row, int column, bool attributesToo) {
    if (column >= s.window.columns) return;
    const DWORD length = static_cast<DWORD>(s.window.columns - column);
    DWORD written = 0;
    FillConsoleOutputCharacterW(hStdOut, L' ', length, cell(s.window, row, column), &written);
    if (attributesToo) FillConsoleOutputAttribute(hStdOut, s.attributes, length, cell(s.window, row, column), &written);
}

// Writes window rows from `firstRow` on in one call, which moves no cursor,
// wraps nothing and never scrolls; the cells beside the window stay as they
// are.
void writeRows(const Screen& s, const std::vector<CHAR_INFO>& cells, int firstRow, int rows) {
    if (rows < 1 || s.window.columns < 1) return;
    SMALL_RECT region{s.window.left, static_cast<SHORT>(s.window.top + firstRow),
                      static_cast<SHORT>(s.window.left + s.window.columns - 1),
                      static_cast<SHORT>(s.window.top + firstRow + rows - 1)};
    WriteConsoleOutputW(hStdOut, cells.data(), COORD{static_cast<SHORT>(s.window.columns), static_cast<SHORT>(rows)},
                        COORD{0, 0}, &region);
}

void placeCursor(const Screen& s, const ScreenLayout& layout) {
    SetConsoleCursorPosition(hStdOut, cell(s.window, layout.inputRowIndex, layout.cursorColumn));
}

}  // namespace

void initTUI() {
    hStdOut = GetStdHandle(STD_OUTPUT_HANDLE);
    hStdIn = GetStdHandle(STD_INPUT_HANDLE);
    SetConsoleCP(utf8CodePage);
    SetConsoleOutputCP(utf8CodePage);
    // The output mode gains escape-sequence processing and keeps it after
    // exit. Nothing drawn carries an escape or a control (every row goes
    // through printableText), so a peer's text cannot use it to move,
    // recolour or query the console.
    DWORD mode = 0;
    GetConsoleMode(hStdOut, &mode);
    SetConsoleMode(hStdOut, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    primeKeyInput();
}

void clearScreen() {
    const Screen s = screen();
    if (!s.console) return;
    for (int row = 0; row < s.window.rows; ++row) blankRow(s, row, 0, true);
    SetConsoleCursorPosition(hStdOut, cell(s.window, 0, 0));
}

void moveCursor(int row, int col) {
    const Screen s = screen();
    SetConsoleCursorPosition(hStdOut, cell(s.window, row - 1, col - 1));
}

void clearLine() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(hStdOut, &info)) return;
    const Screen s{true, consoleWindowOf(info), info.wAttributes};
    const int row = info.dwCursorPosition.Y - s.window.top;
    const int column = info.dwCursorPosition.X - s.window.left;
    if (row < 0 || row >= s.window.rows || column < 0) return;  // the cursor is outside the window
    blankRow(s, row, column, false);
}

COORD getConsoleSize() {
    const Screen s = screen();
    return COORD{static_cast<SHORT>(s.window.columns), static_cast<SHORT>(s.window.rows)};
}

// The whole window goes out at once, so a console shown while it is drawn
// never shows a blank or half-drawn screen. The layout copies what is drawn
// under historyMutex and the write comes after it: a console that holds
// writes (a selection in its window) must not hold the reader, which goes on
// taking lines off the network into the bounded history meanwhile.
void redraw() {
    const Screen s = screen();
    if (!s.console || s.window.rows < 1) return;
    const ScreenLayout layout = [&] {
        std::lock_guard<std::mutex> lock(historyMutex);
        return layOutScreen(s.window, history, historyIsOwn, input, keptRows, historyLinesDropped);
    }();
    writeRows(s, windowCells(layout, s.window, s.attributes, wideCharCells()), 0, s.window.rows);
    placeCursor(s, layout);
}

void updateInputLine() {
    const Screen s = screen();
    if (!s.console || s.window.rows < 1) return;
    const ScreenLayout layout = layOutInputRow(s.window, input);
    std::vector<CHAR_INFO> row(static_cast<std::size_t>(s.window.columns));
    putRowCells(row.data(), s.window.columns, layout.inputRow, s.attributes, s.attributes, wideCharCells());
    writeRows(s, row, layout.inputRowIndex, 1);
    placeCursor(s, layout);
}
