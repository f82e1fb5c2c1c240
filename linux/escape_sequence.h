// What an ESC read from the terminal stands for. The library turns the key
// sequences that the terminal's description names into keypad codes; any
// other sequence reaches the program as ESC and the bytes after it (Alt with
// a key, Home and End as some terminals send them, cursor keys in the mode
// the description does not name, focus reports, mouse reports, the replies a
// terminal sends to queries another program made). Only an ESC with nothing
// waiting after it is the Esc key.
#pragma once

#include <functional>

enum class EscapeKind {
    escKey,      // Esc pressed alone: nothing was waiting after it
    unknownKey,  // a sequence the program does not know; it has been read whole
};

// The form of the mouse report whose start the terminal's description names
// (kmous): the library turns that start into KEY_MOUSE and leaves the rest of
// the report waiting.
enum class MouseReport {
    none,  // the description names no mouse report
    x10,   // ESC [ M, then three bytes of any value
    sgr,   // ESC [ <, then b;x;y and M or m
};

// The values already waiting after the ESC. next gives the next one without
// waiting for one (a byte, or a keypad code above 0xFF), or -1; putBack
// returns a value that belongs to the next key, the last one put back being
// read first. A report of the terminal's size belongs to no sequence: the
// caller keeps it out of what next gives.
struct WaitingInput {
    std::function<int()> next;
    std::function<void(int)> putBack;
};

// Reads what follows an ESC that was just read. A sequence is read as
// terminals form them:
// - a run of ESCs: with nothing after it, Esc (pressed however often);
//   otherwise its last ESC starts the sequence that follows, read as below;
// - ESC [ parameters and intermediates (0x20-0x3F), then one final byte
//   (0x40-0x7E): a CSI, such as ESC [1~, the focus reports ESC [I, ESC [O
//   and the mouse reports ESC [<0;12;5M; ESC [M alone is a mouse report
//   whose three bytes follow, whatever their values;
// - ESC O, parameters (0x30-0x3F) and one final character: an SS3, what
//   cursor and keypad keys send in application mode (ESC O A, ESC O 5 P with
//   a modifier); Alt+Shift+O alone is read the same way when nothing follows;
// - ESC ] (OSC), ESC P (DCS), ESC _ (APC), ESC ^ (PM) and ESC X (SOS): a
//   string, up to BEL or ESC \;
// - ESC and one character (its whole UTF-8 sequence) or one keypad code: Alt
//   with that key. A KEY_MOUSE is put back: its report is read on its own.
// A value that cannot continue the sequence is put back (a keypad code ends
// any sequence but a mouse report's three bytes), and a sequence is given up
// after a few dozen bytes (a string after a few thousand), so text typed
// after a broken one is kept.
EscapeKind readEscapeSequence(const WaitingInput& input);

// Reads the rest of a mouse report after the library's KEY_MOUSE, as far as
// it is waiting.
void readMouseReportTail(MouseReport form, const WaitingInput& input);
