/*
 * Drives the main-thread key loop: each pass drains the keys already waiting through the program's
 * own rules, then updates the input row once; a sent line is converted to UTF-8, broadcast through
 * the global client and added to the history.
 */
#include "linux/key_loop.h"

#include <chrono>
#include <thread>
#include <vector>

#include "linux/shared_state.h"
#include "linux/text_convert.h"

namespace {

struct Pass {
    bool anyKey = false;
    bool lineChanged = false;
    bool quit = false;
};

Pass applyWaitingKeys(const KeyLoopParts& parts, std::wstring& line) {
    Pass pass;
    // Only the first read of a pass may wait; Esc returns at once, leaving any later keys unread.
    for (KeyWait wait = KeyWait::brief;; wait = KeyWait::none) {
        switch (parts.applyKey(parts.readKey(wait), line)) {
            case KeyAction::idle: return pass;
            case KeyAction::none: break;
            case KeyAction::edited: pass.lineChanged = true; break;
            case KeyAction::send:
                sendLine(line);
                pass.lineChanged = true;
                break;
            case KeyAction::redraw: needRedraw = true; break;
            case KeyAction::quit: pass.quit = true; return pass;
        }
        pass.anyKey = true;
    }
}

}  // namespace

void sendLine(std::wstring& line) {
    std::vector<unsigned char> bytes = wstringToUtf8(line);
    client->sendBytesBroadcast(bytes);
    addMessage(line, true);
    line.clear();
}

void runKeyLoop(const KeyLoopParts& parts, std::wstring& line) {
    while (running) {
        // Cleared before the redraw, so a request made during it brings another redraw on the next
        // pass.
        if (needRedraw.exchange(false)) parts.redraw();
        const Pass pass = applyWaitingKeys(parts, line);
        if (pass.quit) {
            running = false;
            return;
        }
        if (pass.lineChanged) parts.updateInputLine();
        if (!pass.anyKey) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
