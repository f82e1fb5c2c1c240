// Shared pieces of the integration tests: a loopback address of this test
// process's own, a client aimed at a test server, bounded waits on what the
// client has queued; tests/support has the pieces other areas share.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/client_impl.h"
#include "tests/server/test_server.h"
#include "tests/support/polling.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace harness {

using namespace std::chrono_literals;
using namespace test_support;  // bound, readNext, bytesOf, ScopedEnv, TempDir

// Unique among running processes (derived from the pid): tests run in
// parallel, each in its own process. `salt` picks a second, distinct address:
// 127.64.0.0/10 or 127.128.0.0/10.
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

chat_test::Key32 keyOf(const unsigned char* bytes);
std::uint64_t counterValue(const unsigned char (&nonce)[24]);  // low 64 bits, little-endian

}  // namespace harness
