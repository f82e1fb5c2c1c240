#include <chrono>
#include <exception>
#include <iostream>
#include <thread>

#include <curses.h>

#include "linux/config.h"
#include "linux/first_run.h"
#include "linux/key_action.h"
#include "linux/reader_thread.h"
#include "linux/screen.h"
#include "linux/shared_state.h"
#include "linux/text_convert.h"

namespace {

void sendInput() {
    std::vector<unsigned char> bytes = wstringToUtf8(input);
    client->sendBytesBroadcast(bytes);
    addMessage(input, true);
    input.clear();
    updateInputLine();
}

void runKeyLoop() {
    while (running) {
        if (needRedraw.exchange(false)) redraw();
        switch (applyKey(readKey(), input)) {
            case KeyAction::idle: std::this_thread::sleep_for(std::chrono::milliseconds(5)); break;
            case KeyAction::none: break;
            case KeyAction::edited: updateInputLine(); break;
            case KeyAction::send: sendInput(); break;
            case KeyAction::redraw: needRedraw = true; break;
            case KeyAction::quit: running = false; return;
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
    const Client::values result = client->connect();
    if (result != Client::connected) {
        endwin();
        std::cerr << "Connection failed.\n";
        return 1;
    }

    addMessage(L"Connected. Press Esc to exit.", false);
    needRedraw = true;
    std::thread reader(readerThread);
    runKeyLoop();

    running = false;
    if (reader.joinable()) reader.join();
    endwin();
    std::cout << "Exiting.\n";
    return 0;
}
