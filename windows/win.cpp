// chat-client-win: the chat client in a Windows console.
#include <chrono>
#include <exception>
#include <iostream>
#include <thread>
#include <vector>

#include "linux/config.h"
#include "linux/first_run.h"
#include "linux/reader_thread.h"
#include "linux/shared_state.h"
#include "linux/text_convert.h"
#include "windows/console_keys.h"
#include "windows/console_screen.h"
#include "windows/key_input.h"

namespace {

void sendInput() {
    std::vector<unsigned char> bytes = wstringToUtf8(input);
    client->sendBytesBroadcast(bytes);
    addMessage(input, true);
    input.clear();
    updateInputLine();
}

void keyLoop() {
    while (running) {
        if (needRedraw.exchange(false)) redraw();
        const int key = getKey();
        if (key == -1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        switch (applyKey(key, input)) {
            case KeyAction::send: sendInput(); break;
            case KeyAction::edited: updateInputLine(); break;
            case KeyAction::quit: running = false; return;
            case KeyAction::none: break;
        }
    }
}

}  // namespace

int main() {
    try {
        client = Client::create();
    } catch (const std::exception&) {
        client.reset();
    }
    if (!client) {
        std::cerr << "Failed to create Client.\n";
        return 1;
    }

    Config config{};
    bool firstRun = false;
    if (!loadConfig(config)) {
        if (!createConfig(config)) return 1;
        firstRun = true;
    }

    initTUI();
    client->setServer(serverAddressText(config), config.serverKey, firstRun);
    client->setClient(config.publicKey, config.secretKey);
    if (client->connect() != Client::connected) {
        std::cerr << "Connection failed.\n";
        return 1;
    }

    addMessage(L"Connected. Press Esc to exit.", false);
    needRedraw = true;
    std::thread reader(readerThread);
    keyLoop();

    running = false;
    if (reader.joinable()) reader.join();
    std::cout << "Exiting.\n" << std::flush;
    return 0;
}
