// The chat screen in a Windows console: history above, the input row last.
// Everything is written with WriteConsoleW on the output handle; colours are
// SGR sequences that the console interprets. Main thread only.
#pragma once

#include <string>

#include <windows.h>

extern std::wstring input;  // the line being typed, UTF-16 units
extern HANDLE hStdOut;
extern HANDLE hStdIn;

// Where standard output is no console there is no size to read; the drawing
// then lays out for a classic console of this size.
inline constexpr COORD fallbackConsoleSize{80, 25};

void initTUI();
void clearScreen();
void moveCursor(int row, int col);  // 1-based
void clearLine();
COORD getConsoleSize();
void redraw();           // holds historyMutex for the whole call
void updateInputLine();  // the input row and the cursor only; no lock

// One history line as it is written: coloured prefix, the text, reset.
std::wstring decoratedHistoryLine(const std::wstring& line, bool own);
