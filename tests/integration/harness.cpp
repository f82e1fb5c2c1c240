#include "tests/integration/harness.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <unistd.h>

namespace harness {

std::string processLoopback(unsigned salt) {
    const unsigned pid = static_cast<unsigned>(::getpid()) & 0x3FFFFF;
    return "127." + std::to_string(64 + 64 * (salt % 2) + (pid >> 16)) + "." + std::to_string((pid >> 8) & 0xFF) +
           "." + std::to_string(pid & 0xFF);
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

std::optional<RecivedMessage> readNext(ClientImpl& client, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        RecivedMessage message = client.readBytes();
        if (!message.payload.empty()) return message;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(5ms);
    }
}

chat_test::Bytes bytesOf(const std::string& text) {
    return chat_test::Bytes(text.begin(), text.end());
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

ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (saved_)
        ::setenv(name_.c_str(), saved_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "chat-integration-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace harness
