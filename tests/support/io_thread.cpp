/*
 * Reads client state on the client's io thread. onIoThread posts a closure to the io context and
 * waits on a promise that the closure fulfils. counter reads a 24-byte nonce that way, and
 * waitFramesRead polls the receive counter through it.
 */
#include "tests/support/io_thread.h"

#include <future>
#include <memory>
#include <thread>

#include <boost/asio/post.hpp>

#include "core/byte_order.h"

namespace test_support {

bool onIoThread(ClientImpl& client, std::function<void()> fn, std::chrono::milliseconds timeout) {
    // The promise is shared with the posted closure, so it stays alive even if the wait times out
    // and the closure runs later.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    boost::asio::post(client.ioContext, [fn = std::move(fn), done] {
        fn();
        done->set_value();
    });
    return finished.wait_for(timeout) == std::future_status::ready;
}

std::optional<std::uint64_t> counter(ClientImpl& client, unsigned char (ClientImpl::*nonce)[24]) {
    auto value = std::make_shared<std::uint64_t>(0);
    auto high = std::make_shared<bool>(false);
    const bool answered = onIoThread(client, [&client, nonce, value, high] {
        const unsigned char* bytes = client.*nonce;
        *value = loadLittleEndian64(bytes);
        // Any nonzero byte above the low eight means the counter no longer fits in 64 bits.
        for (int i = 8; i < 24; ++i) *high = *high || bytes[i] != 0;
    });
    if (!answered || *high) return std::nullopt;
    return *value;
}

bool waitFramesRead(ClientImpl& client, std::uint64_t frames, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (counter(client, &ClientImpl::rxNonce) != std::optional(frames)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace test_support
