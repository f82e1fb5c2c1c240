/*
 * Polls a client's readBytes() once a millisecond until a non-empty payload arrives or the
 * deadline passes, and turns text into raw bytes.
 */
#include "tests/support/polling.h"

#include <thread>

namespace test_support {

std::optional<RecivedMessage> readNext(Client& client, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        RecivedMessage message = client.readBytes();
        if (!message.payload.empty()) return message;
        // The deadline is checked after the read, so even a zero timeout returns a message that is
        // already waiting.
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(1ms);
    }
}

std::vector<unsigned char> bytesOf(const std::string& text) {
    return std::vector<unsigned char>(text.begin(), text.end());
}

}  // namespace test_support
