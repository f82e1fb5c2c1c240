// Keys from the console input buffer, read without ever waiting. Only key
// events that carry a character count (and Esc, which not every console gives
// one); arrows, function keys and the like are dropped, so they never insert
// stray units into the input line.
#pragma once

#include <windows.h>

// The console input handle; initTUI sets it.
extern HANDLE hStdIn;

// The UTF-16 unit a console input event types and how many times (its repeat
// count), or 0 repeats for an event that types nothing.
struct TypedUnit {
    wchar_t unit = 0;
    unsigned repeats = 0;
};
TypedUnit typedUnitOf(const INPUT_RECORD& record);

// Puts one event that types nothing into the console input, so that the
// first getKey makes a real read. Some consoles (Wine's on a terminal) take
// keys from the terminal only once a program has read from them.
void primeKeyInput();

// -1 at once when no key is waiting, else the next unit, 0 to 65535.
int getKey();
