#include "windows/console_screen.h"

#include <algorithm>
#include <mutex>

#include "linux/shared_state.h"
#include "windows/console_keys.h"

std::wstring input;
HANDLE hStdOut = nullptr;
HANDLE hStdIn = nullptr;

namespace {

constexpr UINT utf8CodePage = 65001;
constexpr wchar_t ownPrefix[] = L"\x1b[32m[You] ";
constexpr wchar_t otherPrefix[] = L"\x1b[33m[Server] ";
constexpr wchar_t resetAttributes[] = L"\x1b[0m";
constexpr wchar_t prompt[] = L"> ";

void write(const std::wstring& text) {
    DWORD written = 0;
    WriteConsoleW(hStdOut, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void drawInputRow(int cols, int rows) {
    moveCursor(rows, 1);
    clearLine();
    write(prompt);
    write(input);
    const int column = std::min(static_cast<int>(input.size()) + 2, cols - 1);
    moveCursor(rows, std::max(column, 0) + 1);
}

}  // namespace

void initTUI() {
    hStdOut = GetStdHandle(STD_OUTPUT_HANDLE);
    hStdIn = GetStdHandle(STD_INPUT_HANDLE);
    SetConsoleCP(utf8CodePage);
    SetConsoleOutputCP(utf8CodePage);
    DWORD mode = 0;
    GetConsoleMode(hStdOut, &mode);
    SetConsoleMode(hStdOut, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    primeKeyInput();
}

void clearScreen() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(hStdOut, &info)) return;  // nothing to blank
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    DWORD written = 0;
    FillConsoleOutputCharacterW(hStdOut, L' ', cells, COORD{0, 0}, &written);
    FillConsoleOutputAttribute(hStdOut, info.wAttributes, cells, COORD{0, 0}, &written);
    SetConsoleCursorPosition(hStdOut, COORD{0, 0});
}

void moveCursor(int row, int col) {
    SetConsoleCursorPosition(hStdOut, COORD{static_cast<SHORT>(col - 1), static_cast<SHORT>(row - 1)});
}

void clearLine() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(hStdOut, &info)) return;
    DWORD written = 0;
    FillConsoleOutputCharacterW(hStdOut, L' ', static_cast<DWORD>(info.dwSize.X - info.dwCursorPosition.X),
                                info.dwCursorPosition, &written);
}

COORD getConsoleSize() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(hStdOut, &info)) return fallbackConsoleSize;
    return info.dwSize;
}

std::wstring decoratedHistoryLine(const std::wstring& line, bool own) {
    std::wstring text = own ? ownPrefix : otherPrefix;
    text += line;
    text += resetAttributes;
    return text;
}

void redraw() {
    std::lock_guard<std::mutex> lock(historyMutex);
    const COORD size = getConsoleSize();
    const int cols = size.X;
    const int rows = size.Y;
    clearScreen();
    const int n = static_cast<int>(history.size());
    const int start = std::max(0, n - (rows - 1));
    for (int i = start; i < n; ++i) {
        moveCursor(i - start + 1, 1);
        clearLine();
        write(decoratedHistoryLine(history[static_cast<std::size_t>(i)], historyIsOwn[static_cast<std::size_t>(i)]));
    }
    drawInputRow(cols, rows);
}

void updateInputLine() {
    const COORD size = getConsoleSize();
    drawInputRow(size.X, size.Y);
}
