// The ncursesw chat screen: history above, "> " and the typed line on the last
// row. Every function runs on the main thread only.
#pragma once

#include <string>

// The line being typed; the main thread's alone.
extern std::wstring input;

// A key as read from the terminal. keypad is true for the library's own codes
// of special keys (KEY_MIN and above, returned unconverted), so they are never
// mistaken for a typed character of the same value.
struct KeyPress {
    int code;
    bool keypad;
};

void initTUI();
void redraw();
void updateInputLine();
// -1 when nothing came within 10 ms; a UTF-8 sequence gives its code point.
KeyPress readKey();
int getKey();

void clearScreen();
void moveCursor(int row, int col);
void clearLine();
