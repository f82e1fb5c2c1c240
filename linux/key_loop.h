// The key loop of both programs, on the main thread. A program hands in its
// own keyboard, key rules and screen: the shared library cannot name them.
#pragma once

#include <string>

#include "linux/key_action.h"

struct KeyLoopParts {
    KeyPress (*readKey)();  // waits briefly or not at all; code keyCode::none when no key came
    KeyAction (*applyKey)(const KeyPress& key, std::wstring& line);
    void (*redraw)();
    void (*updateInputLine)();
};

// Until Esc: redraws whenever needRedraw was set (clearing it first), acts on
// one key per pass and sleeps 5 ms when none came. A confirmed line is sent
// and emptied; Esc clears running.
void runKeyLoop(const KeyLoopParts& parts, std::wstring& line);
