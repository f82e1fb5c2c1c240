// chat-client: the chat client in a Linux terminal.
#include <iostream>

#include <curses.h>

#include "linux/key_action.h"
#include "linux/screen.h"
#include "linux/session.h"

int main() {
    if (!createClient()) return 1;
    Config config{};
    SecretKeyWipe wipeOnExit(config);
    bool firstRun = false;
    if (!loadOrCreateConfig(config, firstRun)) return 1;

    initTUI();
    if (connectClient(config, firstRun) != Client::connected) {
        // The terminal is restored first, so the message prints on the normal screen.
        endwin();
        std::cerr << "Connection failed.\n";
        return 1;
    }
    // Blocks until the chat loop ends; the screen's key, draw and input-line functions and the
    // typed line are handed in.
    runChat({readKey, applyKey, redraw, updateInputLine}, input);
    endwin();
    std::cout << "Exiting.\n";
    return 0;
}
