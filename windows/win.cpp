// chat-client-win: the chat client in a Windows console.
#include <iostream>

#include "linux/key_action.h"
#include "linux/session.h"
#include "windows/console_keys.h"
#include "windows/console_screen.h"

namespace {

// The console's next unit as a key; it has no keypad codes, and never waits.
KeyPress readKey(KeyWait) { return {getKey()}; }

}  // namespace

int main() {
    if (!createClient()) return 1;
    Config config{};
    SecretKeyWipe wipeOnExit(config);
    bool firstRun = false;
    if (!loadOrCreateConfig(config, firstRun)) return 1;

    initTUI();
    if (connectClient(config, firstRun) != Client::connected) {
        std::cerr << "Connection failed.\n";
        return 1;
    }
    runChat({readKey, applyKey, redraw, updateInputLine}, input);
    std::cout << "Exiting.\n" << std::flush;
    return 0;
}
