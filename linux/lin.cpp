// chat-client: the chat client in a Linux terminal.
#include <chrono>
#include <iostream>
#include <thread>

#include <curses.h>

#include "linux/key_action.h"
#include "linux/screen.h"
#include "linux/session.h"
#include "linux/shared_state.h"

namespace {

void runKeyLoop() {
    while (running) {
        if (needRedraw.exchange(false)) redraw();
        switch (applyKey(readKey(), input)) {
            case KeyAction::idle: std::this_thread::sleep_for(std::chrono::milliseconds(5)); break;
            case KeyAction::none: break;
            case KeyAction::edited: updateInputLine(); break;
            case KeyAction::send:
                sendLine(input);
                updateInputLine();
                break;
            case KeyAction::redraw: needRedraw = true; break;
            case KeyAction::quit: running = false; return;
        }
    }
}

}  // namespace

int main() {
    if (!createClient()) return 1;
    Config config{};
    bool firstRun = false;
    if (!loadOrCreateConfig(config, firstRun)) return 1;

    initTUI();
    if (connectClient(config, firstRun) != Client::connected) {
        endwin();
        std::cerr << "Connection failed.\n";
        return 1;
    }
    runChat(runKeyLoop);
    endwin();
    std::cout << "Exiting.\n";
    return 0;
}
