#include "linux/screen.h"

#include <algorithm>
#include <clocale>
#include <cwchar>
#include <mutex>
#include <utility>
#include <vector>

#include <curses.h>

#include "linux/escape_sequence.h"
#include "linux/input_row.h"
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

// Bytes a UTF-8 sequence needs, judged by the low eight bits of its first value.
int sequenceLength(int first) {
    if ((first & 0xE0) == 0xC0) return 2;
    if ((first & 0xF0) == 0xE0) return 3;
    if ((first & 0xF8) == 0xF0) return 4;
    return 1;
}

// The bytes of an unknown sequence are in the library's input already, or
// in the terminal's: they are read without waiting.
KeyPress readAfterEscape() {
    wtimeout(stdscr, 0);
    const EscapeKind kind = readEscapeSequence([] {
        const int next = wgetch(stdscr);
        return next == ERR ? -1 : next;
    }, [](int value) { ungetch(value); });
    wtimeout(stdscr, keyWaitMs);
    return {kind == EscapeKind::escKey ? keyCode::escape : keyCode::unknown, false};
}

}  // namespace

void initTUI() {
    std::setlocale(LC_ALL, "");
    initscr();
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    curs_set(1);
    wtimeout(stdscr, keyWaitMs);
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
    wtimeout(stdscr, wait == KeyWait::brief ? keyWaitMs : 0);
    const int first = wgetch(stdscr);
    wtimeout(stdscr, keyWaitMs);
    if (first == ERR) return {-1, false};
    if (first == keyCode::escape) return readAfterEscape();
    if (first <= 127) return {first, false};
    const bool keypadCode = first >= KEY_MIN;
    const int length = sequenceLength(first);
    if (length == 1) return {first, keypadCode};

    char bytes[4] = {static_cast<char>(first & 0xFF)};
    for (int i = 1; i < length; ++i) {
        const int next = wgetch(stdscr);
        if (next == ERR) return {first, keypadCode};
        bytes[i] = static_cast<char>(next & 0xFF);
    }
    std::mbstate_t state{};
    wchar_t converted = 0;
    const std::size_t result = std::mbrtowc(&converted, bytes, static_cast<std::size_t>(length), &state);
    if (result == static_cast<std::size_t>(-1) || result == static_cast<std::size_t>(-2)) return {first, keypadCode};
    return {static_cast<int>(converted), false};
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
