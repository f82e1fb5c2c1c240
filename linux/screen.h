// The ncursesw chat screen: history above, "> " and the typed line on the last
// row. Every function runs on the main thread only.
#pragma once

#include <string>

#include "linux/key_action.h"
#include "linux/key_loop.h"

// The line being typed; the main thread's alone.
extern std::wstring input;

void initTUI();
void redraw();
void updateInputLine();
// The keyboard's next key (linux/keyboard.h) from what curses reads: -1 when
// nothing came within 10 ms (or at once, without waiting). Only after initTUI.
KeyPress readKey(KeyWait wait);

// Nothing in this program calls the four below: the key loop uses readKey and
// redraw draws through curses directly. They stay as the curses forms of the
// Windows console primitives of the same names, part of the screen interface
// both front ends are written against.
int getKey();  // readKey's code alone
void clearScreen();
void moveCursor(int row, int col);  // 1-based, as on Windows
void clearLine();
