#include <optional>

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <sodium.h>

#include "core/byte_order.h"
#include "core/client_impl.h"
#include "core/frame_crypto.h"

using boost::asio::use_awaitable;

void ClientImpl::sendBytesBroadcast(std::vector<unsigned char>& bytes) {
    queueMessage(Message(broadcast, publicKey, std::vector<unsigned char>(bytes)));
}

void ClientImpl::sendBytesDirect(std::vector<unsigned char>& bytes, unsigned char* key) {
    queueMessage(Message(direct, key, std::vector<unsigned char>(bytes)));
}

void ClientImpl::queueMessage(Message message) {
    // A frame's length word could not describe a larger payload.
    if (message.payload.size() > maxFramePayload) return;
    {
        std::lock_guard<std::mutex> lock(outMutex);
        outQueue.push(std::move(message));
    }
    // The timer is touched on the io thread only; a wake-up that finds no wait
    // does nothing, and the loop tests the queue before every wait.
    boost::asio::post(ioContext, [this] { wakeTimer.cancel(); });
}

namespace {

// The next frame's ciphertext, built and encrypted under the current txNonce
// from the front message, which is then popped; nothing when the queue is
// empty. All of it under outMutex, which is released on return. A message
// that cannot be encrypted is dropped: nothing goes on the wire for it and no
// counter value is spent.
std::optional<std::vector<unsigned char>> takeNextFrame(ClientImpl& client) {
    std::lock_guard<std::mutex> lock(client.outMutex);
    while (!client.outQueue.empty()) {
        const Message& front = client.outQueue.front();
        std::vector<unsigned char> plain = Packet(front.type, front.key, front.payload).serialize();
        std::vector<unsigned char> cipher = encrypt(plain, client.txKey, client.txNonce);
        client.outQueue.pop();
        if (!cipher.empty()) return cipher;
    }
    return std::nullopt;
}

}  // namespace

boost::asio::awaitable<void> ClientImpl::writeHandler_() {
    std::vector<unsigned char> cipher;
    uint32_t lengthWord = 0;
    boost::system::error_code waitResult;
    try {
        for (;;) {
            if (std::optional<std::vector<unsigned char>> frame = takeNextFrame(*this)) {
                cipher = std::move(*frame);
                sodium_increment(txNonce, sizeof txNonce);
                lengthWord = htonl(static_cast<uint32_t>(cipher.size()));
                co_await boost::asio::async_write(tcpSocket, boost::asio::buffer(&lengthWord, sizeof lengthWord),
                                                  use_awaitable);
                co_await boost::asio::async_write(tcpSocket, boost::asio::buffer(cipher), use_awaitable);
            } else {
                // Nothing is queued: wait for a sender's wake-up.
                wakeTimer.expires_at(std::chrono::steady_clock::time_point::max());
                co_await wakeTimer.async_wait(boost::asio::redirect_error(use_awaitable, waitResult));
            }
        }
    } catch (const std::exception&) {
        // The connection is gone; nothing is reported and queued messages stay.
    }
}
