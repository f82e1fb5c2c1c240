#include "windows/console_keys.h"

#include <algorithm>
#include <array>
#include <cstddef>

HANDLE hStdIn = nullptr;

namespace {

// Units still owed by an event with a repeat count above one.
wchar_t repeatedUnit = 0;
unsigned repeatsLeft = 0;

// Events read but not handed out yet: one read takes every event waiting (up
// to this many), since each read costs a round trip to Wine's console.
std::array<INPUT_RECORD, 256> pending;
std::size_t pendingNext = 0;
std::size_t pendingEnd = 0;

// Only as many events as are already there: ReadConsoleInputW would wait on
// an empty buffer.
bool readWaitingEvents() {
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(hStdIn, &waiting) || waiting == 0) return false;
    DWORD read = 0;
    const DWORD wanted = std::min<DWORD>(waiting, static_cast<DWORD>(pending.size()));
    if (!ReadConsoleInputW(hStdIn, pending.data(), wanted, &read) || read == 0) return false;
    pendingNext = 0;
    pendingEnd = read;
    return true;
}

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
    while (pendingNext < pendingEnd || readWaitingEvents()) {
        const TypedUnit typed = typedUnitOf(pending[pendingNext++]);
        if (typed.repeats == 0) continue;
        repeatedUnit = typed.unit;
        repeatsLeft = typed.repeats - 1;
        return static_cast<int>(static_cast<unsigned short>(typed.unit));
    }
    return -1;
}
