// What one key does to the line being typed.
#pragma once

#include <string>

enum class KeyAction {
    none,    // nothing changed
    edited,  // the input line changed and must be redrawn
    send,    // Enter on a non-empty line: send input, then clear it
    quit,    // Esc
};

// key: -1 for no key, else one UTF-16 unit (0 to 65535).
KeyAction applyKey(int key, std::wstring& input);
