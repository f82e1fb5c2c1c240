// A console key event as a keyboard puts it in the input buffer.
#pragma once

#include <windows.h>

inline INPUT_RECORD keyEvent(bool down, WORD virtualKey, wchar_t unit, WORD repeats = 1) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down;
    record.Event.KeyEvent.wRepeatCount = repeats;
    record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
    record.Event.KeyEvent.uChar.UnicodeChar = unit;
    return record;
}
