// What the io thread owns (the socket, the keys, the nonce counters), read
// or changed where it lives.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/client_impl.h"
#include "tests/support/polling.h"

namespace test_support {

// Runs fn on the client's io thread and waits for it; false when the io
// thread did not answer within timeout. fn may then still run later, so it
// must not refer to anything the caller's frame owns once this returns.
bool onIoThread(ClientImpl& client, std::function<void()> fn, std::chrono::milliseconds timeout = bound);

// The value of a 24-byte little-endian nonce counter (&ClientImpl::rxNonce or
// &ClientImpl::txNonce), read on the io thread; nullopt when the io thread
// did not answer or the counter no longer fits in 64 bits.
std::optional<std::uint64_t> counter(ClientImpl& client, unsigned char (ClientImpl::*nonce)[24]);

// Polls the receive counter until the read loop has read `frames` frames in
// all; false when it has not within timeout.
bool waitFramesRead(ClientImpl& client, std::uint64_t frames, std::chrono::milliseconds timeout = bound);

}  // namespace test_support
