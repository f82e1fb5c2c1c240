#include "windows/console_keys.h"

#include "windows/console_screen.h"

namespace {

// Units still owed by an event with a repeat count above one.
wchar_t repeatedUnit = 0;
unsigned repeatsLeft = 0;

}  // namespace

TypedUnit typedUnitOf(const INPUT_RECORD& record) {
    if (record.EventType != KEY_EVENT) return {};
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    wchar_t unit = key.uChar.UnicodeChar;
    // Esc is a key without a character on some consoles (Wine's on a terminal).
    if (unit == 0 && key.wVirtualKeyCode == VK_ESCAPE) unit = 27;
    if (unit == 0) return {};
    // A character composed with Alt and the numeric keypad arrives on the
    // release of Alt; every other key types on its press.
    const bool altComposed = !key.bKeyDown && key.wVirtualKeyCode == VK_MENU;
    if (!key.bKeyDown && !altComposed) return {};
    return {unit, key.wRepeatCount == 0 ? 1u : key.wRepeatCount};
}

void primeKeyInput() {
    INPUT_RECORD record{};
    record.EventType = FOCUS_EVENT;
    record.Event.FocusEvent.bSetFocus = TRUE;
    DWORD written = 0;
    WriteConsoleInputW(hStdIn, &record, 1, &written);
}

int getKey() {
    if (repeatsLeft > 0) {
        --repeatsLeft;
        return static_cast<int>(static_cast<unsigned short>(repeatedUnit));
    }
    DWORD waiting = 0;
    // Only as many events as are already there: ReadConsoleInputW would wait
    // on an empty buffer.
    while (GetNumberOfConsoleInputEvents(hStdIn, &waiting) && waiting > 0) {
        INPUT_RECORD record;
        DWORD read = 0;
        if (!ReadConsoleInputW(hStdIn, &record, 1, &read) || read == 0) return -1;
        const TypedUnit typed = typedUnitOf(record);
        if (typed.repeats == 0) continue;
        repeatedUnit = typed.unit;
        repeatsLeft = typed.repeats - 1;
        return static_cast<int>(static_cast<unsigned short>(typed.unit));
    }
    return -1;
}
