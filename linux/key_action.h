// What one key does to the line being typed. Kept apart from the screen so the
// rules can be checked without a terminal.
#pragma once

#include <string>

#include "linux/screen.h"

enum class KeyAction {
    idle,    // no key came: the loop sleeps a little
    none,    // a key that changes nothing
    edited,  // the line changed and its row must be drawn again
    send,    // Enter on a non-empty line; the line is left for the caller to send
    quit,    // Esc
    redraw,  // the terminal changed size
};

KeyAction applyKey(const KeyPress& key, std::wstring& line);
