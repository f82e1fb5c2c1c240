#include "windows/console_screen.h"

#include <mutex>

#include "linux/shared_state.h"
#include "windows/console_keys.h"
#include "windows/console_layout.h"

std::wstring input;
HANDLE hStdOut = nullptr;
HANDLE hStdIn = nullptr;

namespace {

constexpr UINT utf8CodePage = 65001;
constexpr WORD foregroundBits = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE | FOREGROUND_INTENSITY;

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

// A history row goes through the console's text output under the line's
// colour, so exactly the cells the console fills take it (a wide character
// is two cells on Windows, one under Wine). The row fits its window row and
// the input row is below it, so this never wraps past the window or scrolls.
void drawHistoryRow(const Screen& s, const HistoryRow& row) {
    const WORD colour = row.own ? FOREGROUND_GREEN : FOREGROUND_RED | FOREGROUND_GREEN;
    SetConsoleCursorPosition(hStdOut, cell(s.window, row.row, 0));
    SetConsoleTextAttribute(hStdOut, static_cast<WORD>((s.attributes & ~foregroundBits) | colour));
    DWORD written = 0;
    WriteConsoleW(hStdOut, row.text.data(), static_cast<DWORD>(row.text.size()), &written, nullptr);
    SetConsoleTextAttribute(hStdOut, s.attributes);
}

// The input row is the window's last row, which may be the buffer's last:
// it is written into the cells directly, which never moves the cursor, wraps
// or scrolls.
void drawInputRow(const Screen& s, const ScreenLayout& layout) {
    if (s.window.rows < 1) return;
    blankRow(s, layout.inputRowIndex, 0, true);
    DWORD written = 0;
    WriteConsoleOutputCharacterW(hStdOut, layout.inputRow.data(), static_cast<DWORD>(layout.inputRow.size()),
                                 cell(s.window, layout.inputRowIndex, 0), &written);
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

void redraw() {
    std::lock_guard<std::mutex> lock(historyMutex);
    const Screen s = screen();
    const ScreenLayout layout = layOutScreen(s.window, history, historyIsOwn, input, keptRows, historyLinesDropped);
    clearScreen();
    for (const HistoryRow& row : layout.history) drawHistoryRow(s, row);
    drawInputRow(s, layout);
}

void updateInputLine() {
    const Screen s = screen();
    drawInputRow(s, layOutInputRow(s.window, input));
}
