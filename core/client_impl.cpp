/*
 * Builds the client core. The factory returns a ClientImpl, whose constructor starts libsodium,
 * makes the key-exchange pair and runs ioContext on a thread of its own; the destructor closes the
 * socket on that thread before joining it. The setters and genKeys only copy keys and raise the
 * flags that connect() checks before it starts.
 */
#include "core/client_impl.h"

#include <cstring>
#include <stdexcept>

#include <boost/asio/post.hpp>
#include <sodium.h>

// The payload is moved, but the fixed 32-byte key array cannot be moved, so it is copied.
RecivedMessage::RecivedMessage(RecivedMessage&& other) noexcept : payload(std::move(other.payload)) {
    std::memcpy(key, other.key, sizeof key);
}

RecivedMessage& RecivedMessage::operator=(RecivedMessage&& other) noexcept {
    std::memcpy(key, other.key, sizeof key);
    payload = std::move(other.payload);
    return *this;
}

std::unique_ptr<Client> Client::create() {
    return std::make_unique<ClientImpl>();
}

ClientImpl::ClientImpl()
    : tcpSocket(ioContext),
      wakeTimer(tcpSocket.get_executor(), std::chrono::steady_clock::time_point::max()) {
    if (sodium_init() < 0) throw std::runtime_error("sodium init failed");
    crypto_kx_keypair(kxPublicKey, kxSecretKey);
    // Keeps ioContext.run() from returning while no work is queued, so the io thread lives until
    // the destructor.
    workGuard = std::make_unique<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>(
        ioContext.get_executor());
    // Started last, so the io thread never sees a member that is not yet built.
    ioThread = std::thread([self = this] { self->ioContext.run(); });
}

ClientImpl::~ClientImpl() {
    // The socket is closed from inside the io thread, since only that thread touches it. Stopping
    // there and dropping the guard lets run() return, so the join below ends.
    boost::asio::post(ioContext, [this] {
        if (tcpSocket.is_open()) {
            boost::system::error_code ignored;
            tcpSocket.shutdown(boost::asio::socket_base::shutdown_send, ignored);
            tcpSocket.close(ignored);
        }
        ioContext.stop();
    });
    workGuard.reset();
    if (ioThread.joinable()) ioThread.join();
    sodium_memzero(kxSecretKey, sizeof kxSecretKey);
    sodium_memzero(secretKey, sizeof secretKey);
}

void ClientImpl::setServer(std::string serverAddress, unsigned char* serverKey, bool proofRequired) {
    this->serverAddress = serverAddress;
    // Copies exactly 32 bytes here, and 32 and 64 bytes in setClient and genKeys, so callers must
    // pass buffers at least that long.
    std::memcpy(this->serverKey, serverKey, sizeof this->serverKey);
    this->proofRequired = proofRequired;
    serverSet = true;
}

void ClientImpl::setClient(unsigned char* publicKey, unsigned char* secretKey) {
    std::memcpy(this->publicKey, publicKey, sizeof this->publicKey);
    std::memcpy(this->secretKey, secretKey, sizeof this->secretKey);
    identitySet = true;
}

void ClientImpl::genKeys(unsigned char* publicKeyOut, unsigned char* secretKeyOut) {
    // Replaces any identity set earlier with a fresh signing pair and copies both halves out.
    crypto_sign_keypair(publicKey, secretKey);
    std::memcpy(publicKeyOut, publicKey, sizeof publicKey);
    std::memcpy(secretKeyOut, secretKey, sizeof secretKey);
    identitySet = true;
}
