#include "linux/reader_thread.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

#include "linux/shared_state.h"
#include "linux/text_convert.h"

std::wstring receivedLine(const unsigned char (&key)[32], const std::vector<unsigned char>& payload) {
    std::wstring text;
    try {
        text = utf8ToWstring(payload);
    } catch (const std::exception&) {
        text = L"<invalid UTF-8>";
    }

    std::string prefix;
    prefix.reserve(64 + 2);
    for (unsigned char byte : key) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned>(byte));
        prefix += digits;
    }
    prefix += ": ";

    std::wstring line(prefix.begin(), prefix.end());
    line += text;
    return line;
}

std::size_t takeWaitingMessages() {
    std::size_t added = 0;
    while (running) {
        const RecivedMessage message = client->readBytes();
        if (message.payload.empty()) break;
        addMessage(receivedLine(message.key, message.payload), false);
        ++added;
    }
    return added;
}

void readerThread() {
    while (running) {
        // Everything waiting at once, so a burst reaches the screen in one go
        // rather than one line per sleep.
        takeWaitingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
