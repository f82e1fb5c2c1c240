// The chat screen as console cells: the window's rows built as one block of
// CHAR_INFO, so the console gets the whole window in one write that moves no
// cursor, wraps nothing and never scrolls. Every row is exactly as wide as
// the window: its text, then blanks in the console's own attributes.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

#include "windows/console_layout.h"

// How a character two cells wide is stored. A Windows console holds it in
// two cells, the character in both, marked leading and trailing. Wine's
// console ignores the marks and sends every cell to its terminal, where the
// character already takes two columns: there it takes one cell and the next
// holds a zero-width space, so the row is as wide on the terminal as in the
// buffer.
enum class WideCharCells { leadingAndTrailing, oneThenZeroWidth };

// The representation for the console this process runs on.
WideCharCells wideCharCellsHere();

// A history line's attributes: its colour over the console's background.
WORD historyAttributes(WORD console, bool own);

// Fills `columns` cells from `row`: the text, then blanks in `blank`. A
// character that does not fit in what is left of the row is not written.
void putRowCells(CHAR_INFO* row, int columns, const std::wstring& text, WORD textAttributes, WORD blank,
                 WideCharCells wide);

// The whole window, row by row from its top row.
std::vector<CHAR_INFO> windowCells(const ScreenLayout& layout, const ConsoleWindow& window, WORD console,
                                   WideCharCells wide);
