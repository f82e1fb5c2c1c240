/*
 * Builds test-server options on this process's loopback address, and reads a client's incoming
 * queue under its inMutex. The queue can be read either as a count or by polling until enough
 * messages arrive or the deadline passes.
 */
#include "tests/integration/harness.h"

#include <cstring>
#include <mutex>
#include <thread>

namespace harness {

chat_test::ServerOptions serverOptions(chat_test::Fault fault, unsigned block) {
    chat_test::ServerOptions options;
    options.address = processLoopback(block);
    options.fault = fault;
    return options;
}

std::size_t queuedCount(ClientImpl& client) {
    std::lock_guard lock(client.inMutex);
    return client.inQueue.size();
}

std::optional<std::vector<Message>> waitQueued(ClientImpl& client, std::size_t count,
                                               std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            std::lock_guard lock(client.inMutex);
            if (client.inQueue.size() >= count) {
                std::vector<Message> copy;
                // The queue is copied and the copy drained, so the client's own queue keeps every
                // message for the code under test.
                std::queue<Message> queue = client.inQueue;
                for (; !queue.empty(); queue.pop()) copy.push_back(queue.front());
                return copy;
            }
        }
        // Checked after the locked look, so a queue that fills just at the deadline is still
        // returned.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(5ms);
    }
}

chat_test::Key32 keyOf(const unsigned char* bytes) {
    chat_test::Key32 key;
    std::memcpy(key.data(), bytes, key.size());
    return key;
}

}  // namespace harness
