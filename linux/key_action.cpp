#include "linux/key_action.h"

#include <curses.h>

KeyAction applyKey(const KeyPress& key, std::wstring& line) {
    if (key.code == keyCode::none) return KeyAction::idle;
    if (key.keypad) {
        // Debian's terminal descriptions make Backspace arrive as KEY_BACKSPACE.
        switch (key.code) {
            case KEY_BACKSPACE: return eraseLast(line);
            case KEY_ENTER: return confirmLine(line);
            case KEY_RESIZE: return KeyAction::redraw;
            default: return KeyAction::none;
        }
    }
    switch (key.code) {
        case keyCode::lineFeed: return confirmLine(line);
        case keyCode::backspace:
        case keyCode::del: return eraseLast(line);
        case keyCode::escape: return KeyAction::quit;
        default: break;
    }
    // Every code point above DEL is a character, however the terminal made it.
    if ((key.code >= keyCode::firstPrintable && key.code <= keyCode::lastPrintable) || key.code > keyCode::del) {
        line.push_back(static_cast<wchar_t>(key.code));
        return KeyAction::edited;
    }
    return KeyAction::none;
}
