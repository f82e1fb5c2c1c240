/*
 * Runs the start-up steps in the order the programs need them: createClient makes the global
 * client, loadOrCreateConfig fills the configuration, connectClient hands both over and connects,
 * and runChat runs the key loop beside the reader thread. connectClient calls through client
 * without a check, so it needs createClient to have returned true first.
 */
#include "linux/session.h"

#include <exception>
#include <iostream>
#include <string>
#include <thread>

#include "linux/first_run.h"
#include "linux/reader_thread.h"
#include "linux/shared_state.h"

bool createClient() {
    try {
        // A throw and a null result both leave client empty, so the single check below reports
        // either one.
        client = Client::create();
    } catch (const std::exception&) {
        client.reset();
    }
    if (client) return true;
    std::cerr << "Failed to create Client.\n";
    return false;
}

bool loadOrCreateConfig(Config& config, bool& firstRun) {
    // Reset first so every false return also leaves firstRun false.
    firstRun = false;
    const ConfigLoad load = loadConfig(config);
    if (load) return true;
    if (load.outcome == ConfigLoad::unreadable) {
        // Never a first run: its dialogue would save a new identity over the one in the file.
        std::string reason = load.reason;
        if (!reason.empty() && reason.back() == '.') reason.pop_back();  // Windows' messages end in one
        std::cerr << "Cannot read " << configFileName << ": " << reason << ".\n";
        return false;
    }
    if (!createConfig(config)) return false;
    firstRun = true;
    return true;
}

Client::values connectClient(Config& config, bool firstRun) {
    client->setServer(serverAddressText(config), config.serverKey, firstRun);
    client->setClient(config.publicKey, config.secretKey);
    wipeSecretKey(config);
    return client->connect();
}

void runChat(const KeyLoopParts& keyLoop, std::wstring& line) {
    addMessage(L"Connected. Press Esc to exit.", false);
    needRedraw = true;
    std::thread reader(readerThread);
    runKeyLoop(keyLoop, line);
    // Cleared before the join, because the join waits for readerThread to return.
    running = false;
    if (reader.joinable()) reader.join();
}
