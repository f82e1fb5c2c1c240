#include "linux/key_action.h"

#include <curses.h>

namespace {

constexpr int enterKey = 10;
constexpr int escapeKey = 27;

KeyAction erase(std::wstring& line) {
    if (line.empty()) return KeyAction::none;
    line.pop_back();
    return KeyAction::edited;
}

KeyAction confirm(const std::wstring& line) {
    return line.empty() ? KeyAction::none : KeyAction::send;
}

}  // namespace

KeyAction applyKey(const KeyPress& key, std::wstring& line) {
    if (key.code == -1) return KeyAction::idle;
    if (key.keypad) {
        // Debian's terminal descriptions make Backspace arrive as KEY_BACKSPACE.
        switch (key.code) {
            case KEY_BACKSPACE: return erase(line);
            case KEY_ENTER: return confirm(line);
            case KEY_RESIZE: return KeyAction::redraw;
            default: return KeyAction::none;
        }
    }
    switch (key.code) {
        case enterKey: return confirm(line);
        case 8:
        case 127: return erase(line);
        case escapeKey: return KeyAction::quit;
        default: break;
    }
    if ((key.code >= 32 && key.code <= 126) || key.code > 127) {
        line.push_back(static_cast<wchar_t>(key.code));
        return KeyAction::edited;
    }
    return KeyAction::none;
}
