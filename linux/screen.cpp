#include "linux/screen.h"

#include <algorithm>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <curses.h>

#include "linux/input_row.h"
#include "linux/keyboard.h"
#include "linux/screen_text.h"
#include "linux/shared_state.h"

std::wstring input;

namespace {

constexpr short ownLinePair = 1;
constexpr short otherLinePair = 2;
constexpr int keyWaitMs = 10;

// The rows of the long lines in view, from one redraw to the next (main
// thread, under historyMutex).
KeptRows<wchar_t> keptRows;

// The width curses places a character with (after initTUI's setlocale), so
// the rows laid out here are the rows it draws.
int terminalCellWidth(char32_t c) {
    return wcwidth(static_cast<wchar_t>(c));
}

void drawInputRow(int maxy, int maxx) {
    const InputRow<wchar_t> row = inputRow(input, maxx, terminalCellWidth);
    move(maxy - 1, 0);
    wclrtoeol(stdscr);
    waddnwstr(stdscr, row.text.c_str(), -1);
    move(maxy - 1, row.cursorColumn);
    refresh();
}

// A history row as it is drawn.
struct ShownRow {
    std::wstring text;
    bool own;
};

// The history rows in view, copied out under historyMutex. A peer's text is
// laid out with its controls made visible, so it can neither move the drawing
// position nor reach the terminal; each row of a wrapped line is placed on
// its own, so no line is drawn over another.
std::vector<ShownRow> historyInView(int rows, int columns) {
    std::lock_guard<std::mutex> lock(historyMutex);
    auto laidOut = historyRows<wchar_t>(
        history.size(), rows, columns, [](std::size_t i) { return HistoryLine<wchar_t>{{}, history[i]}; },
        terminalCellWidth, keptRows, historyLinesDropped);
    std::vector<ShownRow> shown;
    shown.reserve(laidOut.size());
    for (auto& row : laidOut) shown.push_back({std::move(row.text), historyIsOwn[row.line]});
    return shown;
}

// What the library has read from the terminal, waiting up to 10 ms or not at all.
int libraryValue(KeyWait wait) {
    wtimeout(stdscr, wait == KeyWait::brief ? keyWaitMs : 0);
    const int value = wgetch(stdscr);
    return value == ERR ? -1 : value;
}

// The mouse report whose start the terminal's description names: the
// library gives KEY_MOUSE for that start even with the mouse off, and a
// terminal left in mouse mode by another program sends the rest.
MouseReport describedMouseReport() {
    const char* start = tigetstr("kmous");
    if (start == nullptr || start == reinterpret_cast<const char*>(-1)) return MouseReport::none;
    if (std::strcmp(start, "\033[M") == 0) return MouseReport::x10;
    if (std::strcmp(start, "\033[<") == 0) return MouseReport::sgr;
    return MouseReport::none;
}

// Made by initTUI, once the library knows the terminal.
std::optional<Keyboard> keyboard;

}  // namespace

void initTUI() {
    std::setlocale(LC_ALL, "");
    initscr();
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    curs_set(1);
    wtimeout(stdscr, keyWaitMs);
    keyboard.emplace(libraryValue, describedMouseReport());
    if (has_colors()) {
        start_color();
        init_pair(ownLinePair, COLOR_GREEN, COLOR_BLACK);
        init_pair(otherLinePair, COLOR_YELLOW, COLOR_BLACK);
    }
}

// The lock guards the history, never a write to the terminal: one that stops
// taking output (Ctrl-S, a stalled connection) may hold the refresh for as
// long as it likes, while the reader goes on taking lines off the network
// into the bounded history instead of leaving them to pile up in the queue.
void redraw() {
    const int maxy = getmaxy(stdscr);
    const int maxx = getmaxx(stdscr);
    const std::vector<ShownRow> shown = historyInView(maxy > 1 ? maxy - 1 : 0, maxx);
    erase();  // not clear(): curses then sends only the cells that changed
    for (std::size_t row = 0; row < shown.size(); ++row) {
        wattrset(stdscr, COLOR_PAIR(shown[row].own ? ownLinePair : otherLinePair));
        if (wmove(stdscr, static_cast<int>(row), 0) != ERR) waddnwstr(stdscr, shown[row].text.c_str(), -1);
        wattrset(stdscr, 0);
    }
    drawInputRow(maxy, maxx);
}

void updateInputLine() {
    drawInputRow(getmaxy(stdscr), getmaxx(stdscr));
}

KeyPress readKey(KeyWait wait) {
    return keyboard->read(wait);
}

int getKey() {
    return readKey(KeyWait::brief).code;
}

void clearScreen() {
    clear();
}

void moveCursor(int row, int col) {
    move(row - 1, col - 1);
}

void clearLine() {
    wclrtoeol(stdscr);
}
