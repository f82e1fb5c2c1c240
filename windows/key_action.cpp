/*
 * Maps one key press to its effect on the typed line: Enter confirms it, Backspace or Delete
 * erases, Escape quits, and printable units are appended.
 */
#include "linux/key_action.h"

namespace {

// The largest 16-bit unit, so that the wchar_t cast below keeps every accepted code whole.
constexpr int lastUnit = 0xFFFF;

}  // namespace

KeyAction applyKey(const KeyPress& key, std::wstring& line) {
    switch (key.code) {
        case keyCode::none: return KeyAction::idle;
        case keyCode::carriageReturn:
        case keyCode::lineFeed: return confirmLine(line);
        case keyCode::backspace:
        case keyCode::del: return eraseLast(line);
        case keyCode::escape: return KeyAction::quit;
        default: break;
    }
    if ((key.code >= keyCode::firstPrintable && key.code <= keyCode::lastPrintable) ||
        (key.code > keyCode::del && key.code <= lastUnit)) {
        line.push_back(static_cast<wchar_t>(key.code));
        return KeyAction::edited;
    }
    return KeyAction::none;  // the other control codes
}
