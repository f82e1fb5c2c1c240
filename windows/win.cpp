// chat-client-win: the chat client in a Windows console.
#include <chrono>
#include <iostream>
#include <thread>

#include "linux/session.h"
#include "linux/shared_state.h"
#include "windows/console_keys.h"
#include "windows/console_screen.h"
#include "windows/key_input.h"

namespace {

void keyLoop() {
    while (running) {
        if (needRedraw.exchange(false)) redraw();
        const int key = getKey();
        if (key == -1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        switch (applyKey(key, input)) {
            case KeyAction::send:
                sendLine(input);
                updateInputLine();
                break;
            case KeyAction::edited: updateInputLine(); break;
            case KeyAction::quit: running = false; return;
            case KeyAction::none: break;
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
        std::cerr << "Connection failed.\n";
        return 1;
    }
    runChat(keyLoop);
    std::cout << "Exiting.\n" << std::flush;
    return 0;
}
