// Shared pieces of the integration tests: a loopback address of this test
// process's own, a client aimed at a test server, bounded waits on what the
// client has queued, and a scoped environment variable.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/client_impl.h"
#include "tests/server/test_server.h"

namespace harness {

using namespace std::chrono_literals;
constexpr auto bound = 10s;  // any single wait; a pass needs far less

// Unique among running processes (derived from the pid): tests run in
// parallel, each in its own process. `salt` picks a second, distinct address.
std::string processLoopback(unsigned salt = 0);

// Options for a server on processLoopback(salt) with the given fault.
chat_test::ServerOptions serverOptions(chat_test::Fault fault = chat_test::Fault::none, unsigned salt = 0);

// Identity set, timeouts shortened so a fault ends in seconds, not minutes.
std::unique_ptr<ClientImpl> makeClient(const std::string& address, const chat_test::Key32& serverKey,
                                       bool proofRequired = false);

std::size_t queuedCount(ClientImpl& client);
// A copy of the incoming queue once it holds at least `count` messages.
std::optional<std::vector<Message>> waitQueued(ClientImpl& client, std::size_t count,
                                               std::chrono::milliseconds timeout = bound);
// Polls readBytes() as the front ends do until a non-empty payload comes.
std::optional<RecivedMessage> readNext(ClientImpl& client, std::chrono::milliseconds timeout = bound);

chat_test::Bytes bytesOf(const std::string& text);
chat_test::Key32 keyOf(const unsigned char* bytes);
std::uint64_t counterValue(const unsigned char (&nonce)[24]);  // low 64 bits, little-endian

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

// A fresh directory under the system's temporary folder, removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace harness
