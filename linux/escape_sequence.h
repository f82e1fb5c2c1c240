// What an ESC read from the terminal stands for. The library turns the key
// sequences that the terminal's description names into keypad codes; any
// other sequence reaches the program as ESC and the bytes after it (Alt with
// a key, Home and End as some terminals send them, cursor keys in the mode
// the description does not name, focus reports). Only an ESC with nothing
// waiting after it is the Esc key.
#pragma once

#include <functional>

enum class EscapeKind {
    escKey,      // Esc pressed alone: nothing was waiting after it
    unknownKey,  // a sequence the program does not know; it has been read whole
};

// Reads what follows an ESC that was just read. nextWaiting gives the next
// value already waiting without waiting for one (a byte, or a keypad code
// above 0xFF), or -1; putBack returns one value that belongs to the next key.
// A sequence is read as terminals form them:
// - ESC [ parameters and intermediates (0x20-0x3F), then one final byte
//   (0x40-0x7E): a CSI, such as ESC [1~ or the focus reports ESC [I, ESC [O;
// - ESC O and one final character: an SS3, what cursor and keypad keys send
//   in application mode (ESC O A); Alt+Shift+O alone is read the same way
//   when nothing follows it;
// - ESC ESC and a sequence: Alt with a key that sends a sequence; ESC ESC
//   with nothing after it is Esc pressed twice;
// - ESC and one character (its whole UTF-8 sequence) or one keypad code: Alt
//   with that key.
// A byte that cannot continue the sequence is put back, and a CSI is given
// up after a few dozen bytes, so text typed after a broken sequence is kept.
EscapeKind readEscapeSequence(const std::function<int()>& nextWaiting, const std::function<void(int)>& putBack);
