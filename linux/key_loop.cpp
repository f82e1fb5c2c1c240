#include "linux/key_loop.h"

#include <chrono>
#include <thread>

#include "linux/session.h"
#include "linux/shared_state.h"

void runKeyLoop(const KeyLoopParts& parts, std::wstring& line) {
    while (running) {
        if (needRedraw.exchange(false)) parts.redraw();
        switch (parts.applyKey(parts.readKey(), line)) {
            case KeyAction::idle: std::this_thread::sleep_for(std::chrono::milliseconds(5)); break;
            case KeyAction::none: break;
            case KeyAction::edited: parts.updateInputLine(); break;
            case KeyAction::send:
                sendLine(line);
                parts.updateInputLine();
                break;
            case KeyAction::redraw: needRedraw = true; break;
            case KeyAction::quit: running = false; return;
        }
    }
}
