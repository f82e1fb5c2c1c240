#include "tests/integration/harness.h"

#include <cstring>
#include <mutex>
#include <thread>

#include "tests/support/loopback.h"

namespace harness {

std::string processLoopback(unsigned salt) {
    return test_support::pidLoopback(64 + 64 * (salt % 2));
}

chat_test::ServerOptions serverOptions(chat_test::Fault fault, unsigned salt) {
    chat_test::ServerOptions options;
    options.address = processLoopback(salt);
    options.fault = fault;
    return options;
}

std::unique_ptr<ClientImpl> makeClient(const std::string& address, const chat_test::Key32& serverKey,
                                       bool proofRequired) {
    auto client = std::make_unique<ClientImpl>();
    unsigned char publicKey[32], secretKey[64];
    client->genKeys(publicKey, secretKey);
    chat_test::Key32 key = serverKey;
    client->setServer(address, key.data(), proofRequired);
    client->connectTimeout = 5s;
    client->replyTimeout = 2s;
    return client;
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
                std::queue<Message> queue = client.inQueue;
                for (; !queue.empty(); queue.pop()) copy.push_back(queue.front());
                return copy;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(5ms);
    }
}

chat_test::Key32 keyOf(const unsigned char* bytes) {
    chat_test::Key32 key;
    std::memcpy(key.data(), bytes, key.size());
    return key;
}

std::uint64_t counterValue(const unsigned char (&nonce)[24]) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | nonce[i];
    return value;
}

}  // namespace harness
