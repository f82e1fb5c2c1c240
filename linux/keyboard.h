// The Linux keyboard: the values the library reads from the terminal, turned
// into keys. No curses calls here (its key constants alone): the screen hands
// in the library's read, and tests and the fuzz target a script of values.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>

#include "linux/escape_sequence.h"
#include "linux/key_action.h"
#include "linux/key_loop.h"

// The library's next value: a byte (0-255) or a keypad code (KEY_MIN and
// above); -1 when none came within the wait (none waiting, for KeyWait::none).
using KeySource = std::function<int(KeyWait wait)>;

// Keys typed while the program connects wait in the terminal, and so would
// a sequence's bytes: only at the first read can the two not be told apart
// by time. So everything already waiting then is typed ahead: an ESC among
// it is Esc, whatever follows it, and the keys before it are applied.
inline constexpr std::size_t typeAheadLimit = 4096;  // values; the rest is read as it comes

class Keyboard {
public:
    Keyboard(KeySource source, MouseReport mouse);
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // One key: keyCode::none when none came within the wait; a UTF-8
    // sequence gives its code point (by the locale's mbrtowc); an ESC typed
    // ahead, or an ESC or a run of them with nothing waiting after it,
    // keyCode::escape; a sequence or a mouse report keyCode::unknown once read
    // whole; a keypad code itself (keypad set). A resize reported in the
    // middle of a key is kept for right after it.
    KeyPress read(KeyWait wait);

private:
    int take(KeyWait wait);
    int takeWithinKey(KeyWait wait);
    void takeTypedAhead();
    KeyPress decode(int first);
    KeyPress decodeCharacter(int first);

    KeySource source;
    MouseReport mouse;
    WaitingInput waiting;  // takeWithinKey without waiting, and put-back
    // Values read ahead of their key, oldest first: the type-ahead, at most
    // two put back by a sequence and a resize kept for after a key.
    std::deque<int> held;
    bool started = false;
    bool escapeTypedAhead = false;  // held ends where it was; nothing after it is read
    bool resizeSetAside = false;
};
