// Keys from the console input buffer, read without ever waiting. Only key
// events that carry a character count; arrows, function keys and the like
// are dropped, so they never insert stray units into the input line.
#pragma once

#include <windows.h>

// The UTF-16 unit a console input event types and how many times (its repeat
// count), or 0 repeats for an event that types nothing.
struct TypedUnit {
    wchar_t unit = 0;
    unsigned repeats = 0;
};
TypedUnit typedUnitOf(const INPUT_RECORD& record);

// -1 at once when no key is waiting, else the next unit, 0 to 65535.
int getKey();
