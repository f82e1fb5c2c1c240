// Arbitrary bytes fed to the read loop as if the server had sent them after
// the handshake. The loop must survive anything, count every complete frame
// in rxNonce, and queue, in order, exactly the frames whose independent
// opening gives a payload to show.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <sodium.h>

#include "core/client_impl.h"
#include "fuzz_keys.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/io_thread.h"

namespace {

using boost::asio::ip::tcp;

struct Expected {
    unsigned char type = 0;
    unsigned char key[32] = {};
    std::vector<unsigned char> payload;
};

// Opens frame number `index` the way the wire format says, with libsodium
// directly rather than through the core's wrappers.
Expected openFrame(const uint8_t* cipher, size_t length, uint64_t index) {
    Expected result;
    if (length < crypto_aead_xchacha20poly1305_ietf_ABYTES) return result;
    unsigned char nonce[24] = {};
    writeLittleEndian64(nonce, index);
    std::vector<unsigned char> plain(length - crypto_aead_xchacha20poly1305_ietf_ABYTES);
    unsigned long long plainLength = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &plainLength, nullptr, cipher, length, nullptr, 0,
                                                   nonce, fuzzKeys::frameKey) != 0)
        return result;
    if (plainLength < 37) return result;
    const uint64_t payloadLength = readBigEndian32(plain.data() + 33);
    if (37 + payloadLength > plainLength) return result;
    result.type = plain[0];
    std::memcpy(result.key, plain.data() + 1, 32);
    result.payload.assign(plain.begin() + 37, plain.begin() + 37 + static_cast<std::ptrdiff_t>(payloadLength));
    return result;
}

std::vector<Expected> expectedMessages(const uint8_t* data, size_t size) {
    std::vector<Expected> frames;
    size_t pos = 0;
    while (size - pos >= 4) {
        const uint64_t length = readBigEndian32(data + pos);
        if (length > size - pos - 4) break;
        frames.push_back(openFrame(data + pos + 4, length, frames.size()));
        pos += 4 + length;
    }
    return frames;
}

// Runs fn on the client's io thread and waits for it; fn refers to this
// frame's locals, which is safe because a stall aborts.
void runOnIoThread(ClientImpl& client, std::function<void()> fn) {
    FUZZ_CHECK(test_support::onIoThread(client, std::move(fn), std::chrono::seconds(30)), "io thread stalled");
}

struct Harness {
    ClientImpl client;
    boost::asio::io_context peerContext;
    tcp::acceptor acceptor{peerContext, tcp::endpoint(boost::asio::ip::make_address("127.77.0.1"), 0)};
};

Harness& harness() {
    // One client for the whole run: building one per input would spend the
    // time on threads and key pairs instead of on the read loop.
    static Harness* instance = [] {
        unsetenv("CHAT_CLIENT_DEBUG_LOG");
        return new Harness;
    }();
    return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Harness& h = harness();
    ClientImpl& client = h.client;

    tcp::socket server(h.peerContext);
    // A loopback connect completes from the listen backlog, before accept.
    runOnIoThread(client, [&] { client.tcpSocket.connect(h.acceptor.local_endpoint()); });
    h.acceptor.accept(server);

    std::memcpy(client.rxKey, fuzzKeys::frameKey, sizeof client.rxKey);
    std::memset(client.rxNonce, 0, sizeof client.rxNonce);
    std::future<void> loop = boost::asio::co_spawn(client.ioContext, client.readHandler_(), boost::asio::use_future);

    boost::asio::write(server, boost::asio::buffer(data, size));
    server.shutdown(tcp::socket::shutdown_send);
    FUZZ_CHECK(loop.wait_for(std::chrono::seconds(60)) == std::future_status::ready, "read loop did not end");
    loop.get();
    server.close();

    const std::vector<Expected> expected = expectedMessages(data, size);
    // The counter is the io thread's; it is read there.
    const std::optional<uint64_t> counted = test_support::counter(client, &ClientImpl::rxNonce);
    FUZZ_CHECK(counted.has_value(), "rxNonce beyond the frame count, or the io thread stalled");
    FUZZ_CHECK(*counted == expected.size(), "rxNonce differs from the number of complete frames");

    {
        std::lock_guard<std::mutex> lock(client.inMutex);
        const std::size_t shown = std::count_if(expected.begin(), expected.end(),
                                                [](const Expected& e) { return !e.payload.empty(); });
        FUZZ_CHECK(client.inQueue.size() == shown, "one message per complete frame with a payload");
        for (const Expected& e : expected) {
            if (e.payload.empty()) continue;
            const Message& m = client.inQueue.front();
            FUZZ_CHECK(m.type == e.type, "message type");
            FUZZ_CHECK(std::memcmp(m.key, e.key, 32) == 0, "message key");
            FUZZ_CHECK(m.payload == e.payload, "message payload");
            client.inQueue.pop();
        }
    }
    runOnIoThread(client, [&] {
        boost::system::error_code ignored;
        client.tcpSocket.close(ignored);
    });
    return 0;
}
