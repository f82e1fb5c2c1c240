#include <algorithm>
#include <cstring>

#include <boost/asio/deferred.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <sodium.h>

#include "core/byte_order.h"
#include "core/client_impl.h"
#include "core/debug_log.h"
#include "core/frame_crypto.h"

using boost::asio::use_awaitable;

namespace {

// The length word comes from the server: the buffer grows only as ciphertext
// actually arrives, never to the announced size up front.
constexpr std::size_t readChunk = 64 * 1024;

}  // namespace

boost::asio::awaitable<void> ClientImpl::readHandler_() {
    std::vector<unsigned char> cipher;
    uint32_t lengthWord = 0;
    try {
        DebugLog log;
        log.keyLine(publicKey);
        for (;;) {
            log.reading();
            co_await boost::asio::async_read(tcpSocket, boost::asio::buffer(&lengthWord, sizeof lengthWord),
                                             boost::asio::deferred);
            const std::size_t length = ntohl(lengthWord);
            cipher.clear();
            while (cipher.size() < length) {
                const std::size_t have = cipher.size();
                const std::size_t step = std::min(readChunk, length - have);
                cipher.resize(have + step);
                co_await boost::asio::async_read(tcpSocket, boost::asio::buffer(cipher.data() + have, step),
                                                 use_awaitable);
            }

            Packet packet(decrypt(cipher, rxKey, rxNonce));
            sodium_increment(rxNonce, sizeof rxNonce);
            log.dump(packet.payload);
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
    Message front = inQueue.front();
    inQueue.pop();
    std::memcpy(result.key, front.key, sizeof result.key);
    result.payload = std::move(front.payload);
    return result;
}
