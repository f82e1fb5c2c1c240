// The key loop of both programs, on the main thread. A program hands in its
// own keyboard, key rules and screen: the shared library cannot name them.
#pragma once

#include <string>

#include "linux/key_action.h"

// How long a read may wait for a key: briefly for the first key of a pass,
// not at all for the keys after it, which are either waiting already or not.
enum class KeyWait { brief, none };

struct KeyLoopParts {
    KeyPress (*readKey)(KeyWait wait);  // code keyCode::none when no key came
    KeyAction (*applyKey)(const KeyPress& key, std::wstring& line);
    void (*redraw)();
    void (*updateInputLine)();
};

// Until Esc. Each pass redraws when needRedraw was set (clearing it first),
// then applies every key already waiting, in order, and draws the input row
// once if the line changed; a pass without a key sleeps 5 ms. Keys come in
// bulk (a paste, typing while a redraw ran), and drawing after each one is
// what made them slow. A confirmed line is sent (sendLine) and emptied; Esc
// clears running and ends the loop at once, whatever keys follow it.
void runKeyLoop(const KeyLoopParts& parts, std::wstring& line);

// Sends the typed line to everybody, adds it to the history as the user's own
// and empties it.
void sendLine(std::wstring& line);
