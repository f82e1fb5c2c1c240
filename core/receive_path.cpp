#include <cstring>

#include <boost/asio/use_awaitable.hpp>
#include <sodium.h>

#include "core/client_impl.h"
#include "core/debug_log.h"
#include "core/frame_crypto.h"
#include "core/frame_inbox.h"

using boost::asio::use_awaitable;

boost::asio::awaitable<void> ClientImpl::readHandler_() {
    try {
        DebugLog log;
        FrameInbox inbox;
        log.keyLine(publicKey);
        for (;;) {
            log.reading();
            std::optional<std::span<const unsigned char>> frame;
            while (!(frame = inbox.nextFrame())) {
                const std::span<unsigned char> space = inbox.space();
                inbox.received(co_await tcpSocket.async_read_some(boost::asio::buffer(space.data(), space.size()),
                                                                  use_awaitable));
            }

            Packet packet(decrypt(frame->data(), frame->size(), rxKey, rxNonce));
            sodium_increment(rxNonce, sizeof rxNonce);
            log.dump(packet.payload);
            // Nothing to show (an empty packet, a frame that did not open):
            // queuing it would only cost memory, and readBytes keeps meaning
            // "nothing waiting" when it hands out an empty payload.
            if (packet.payload.empty()) continue;
            Message message(packet.type, packet.key.data(), std::move(packet.payload));
            std::lock_guard<std::mutex> lock(inMutex);
            inQueue.push(std::move(message));
        }
    } catch (const std::exception&) {
        // The connection ended or failed; what was queued stays readable.
    }
}

RecivedMessage ClientImpl::readBytes() {
    std::lock_guard<std::mutex> lock(inMutex);
    RecivedMessage result;
    if (inQueue.empty()) return result;
    Message& front = inQueue.front();
    std::memcpy(result.key, front.key, sizeof result.key);
    result.payload = std::move(front.payload);
    inQueue.pop();
    return result;
}
