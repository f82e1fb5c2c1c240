// The keys both programs read and what one key does to the line being typed.
// The words are shared; each program has its own rules (its key_action.cpp):
// which codes its keyboard delivers differs. Kept apart from the screens so
// the rules can be checked without a terminal.
#pragma once

#include <string>
#include <string_view>

#include "linux/unicode.h"

// Key codes the rules name; the printable ones are typed text.
namespace keyCode {
inline constexpr int none = -1;           // no key came
inline constexpr int unknown = -2;        // a key the program does not know: it changes nothing
inline constexpr int backspace = 8;       // erase
inline constexpr int lineFeed = 10;       // Enter
inline constexpr int carriageReturn = 13; // Enter on Windows
inline constexpr int escape = 27;         // quit
inline constexpr int firstPrintable = 32;
inline constexpr int lastPrintable = 126;
inline constexpr int del = 127;           // erase: what many terminals send for Backspace
}  // namespace keyCode

// A key as a program's keyboard reads it. keypad is true for the Linux
// library's own codes of special keys (KEY_MIN and above, returned
// unconverted), so they are never mistaken for a typed character of the same
// value; the Windows console gives none.
struct KeyPress {
    int code;
    bool keypad = false;
};

enum class KeyAction {
    idle,    // no key came: the loop sleeps a little
    none,    // a key that changes nothing
    edited,  // the line changed and its row must be drawn again
    send,    // Enter on a non-empty line; the line is left for the caller to send
    quit,    // Esc
    redraw,  // the terminal changed size
};

// Each program's key rules.
KeyAction applyKey(const KeyPress& key, std::wstring& line);

// The two edits every program's rules make. An erase takes one character:
// where wchar_t is 16 bits (Windows) a surrogate pair goes whole, or the high
// half left behind would be sent as U+FFFD.
inline KeyAction eraseLast(std::wstring& line) {
    if (line.empty()) return KeyAction::none;
    line.resize(characterStartBefore(std::wstring_view(line), line.size()));
    return KeyAction::edited;
}

inline KeyAction confirmLine(const std::wstring& line) {
    return line.empty() ? KeyAction::none : KeyAction::send;
}
