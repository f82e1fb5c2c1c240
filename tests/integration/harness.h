// Shared pieces of the integration tests: a test server on this process's
// own loopback address and bounded waits on what the client has queued;
// tests/support has the pieces other areas share.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/client_impl.h"
#include "tests/server/test_server.h"
#include "tests/support/fault_param_name.h"
#include "tests/support/io_thread.h"
#include "tests/support/loopback.h"
#include "tests/support/make_client.h"
#include "tests/support/polling.h"
#include "tests/support/scoped_env.h"
#include "tests/support/socket.h"
#include "tests/support/temp_dir.h"

namespace harness {

using namespace std::chrono_literals;
// bound, readNext, bytesOf, processLoopback, makeClient, onIoThread, counter,
// OwnedSocket, listenOn, ScopedEnv, TempDir, FaultParamName
using namespace test_support;

// Options for a server on processLoopback(block) with the given fault.
chat_test::ServerOptions serverOptions(chat_test::Fault fault = chat_test::Fault::none, unsigned block = 0);

std::size_t queuedCount(ClientImpl& client);
// A copy of the incoming queue once it holds at least `count` messages.
std::optional<std::vector<Message>> waitQueued(ClientImpl& client, std::size_t count,
                                               std::chrono::milliseconds timeout = bound);

chat_test::Key32 keyOf(const unsigned char* bytes);

}  // namespace harness
