#include "linux/reader_thread.h"

#include <chrono>
#include <exception>
#include <thread>

#include <sodium.h>

#include "linux/shared_state.h"
#include "linux/text_convert.h"

std::wstring receivedLine(const unsigned char (&key)[32], const std::vector<unsigned char>& payload) {
    char hex[2 * sizeof key + 1];
    sodium_bin2hex(hex, sizeof hex, key, sizeof key);
    static constexpr wchar_t separator[] = L": ";

    // The text is decoded straight behind the prefix: a long line is never
    // copied whole on its way into the history.
    std::wstring line(hex, hex + 2 * sizeof key);
    line += separator;
    const std::size_t prefixLength = line.size();
    try {
        appendDecodedUtf8(line, payload);
    } catch (const std::exception&) {
        line.resize(prefixLength);
        line += L"<invalid UTF-8>";
        line.shrink_to_fit();  // room was made for the whole payload
    }
    return line;
}

std::size_t takeWaitingMessages() {
    std::size_t added = 0;
    while (running) {
        RecivedMessage message = client->readBytes();
        // Empty means nothing is waiting: the core queues no message that
        // has nothing to show.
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
