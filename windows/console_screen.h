// The chat screen in a Windows console: history above, the input row last,
// all inside the console's visible window (a buffer with scroll-back keeps
// what lies outside it). A redraw writes the window's cells in one call and
// then places the cursor, so the console never shows a half-drawn screen;
// nothing written carries a control or an escape sequence, nothing is left
// to the console's own wrapping, and no write scrolls the buffer or moves the
// window. Colours are console attributes. Main thread only.
#pragma once

#include <string>

#include <windows.h>

extern std::wstring input;  // the line being typed, UTF-16 units
extern HANDLE hStdOut;

// Where standard output is no console there is no size to read; the drawing
// then lays out for a classic console of this size.
inline constexpr COORD fallbackConsoleSize{80, 25};

void initTUI();
// The four primitives work inside the window; rows and columns are 1-based
// from its top-left cell.
void clearScreen();
void moveCursor(int row, int col);
void clearLine();
COORD getConsoleSize();  // the window's columns in X, rows in Y
void redraw();           // holds historyMutex only to lay the screen out
void updateInputLine();  // the input row and the cursor only; no lock
