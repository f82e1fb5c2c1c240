#include "windows/key_input.h"

KeyAction applyKey(int key, std::wstring& input) {
    switch (key) {
        case 13:
        case 10:
            return input.empty() ? KeyAction::none : KeyAction::send;
        case 8:
        case 127:
            if (input.empty()) return KeyAction::none;
            input.pop_back();  // one unit: a surrogate pair takes two erases
            return KeyAction::edited;
        case 27:
            return KeyAction::quit;
        default:
            break;
    }
    if ((key >= 32 && key <= 126) || (key >= 128 && key <= 0xFFFF)) {
        input.push_back(static_cast<wchar_t>(key));
        return KeyAction::edited;
    }
    return KeyAction::none;  // -1 and the other control codes
}
