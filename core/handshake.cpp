#include <cstring>
#include <iostream>

#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <sodium.h>

#include "core/byte_order.h"
#include "core/client_impl.h"
#include "core/deadline.h"
#include "core/pow/pow_search.h"

using boost::asio::use_awaitable;

static_assert(helloSignatureSize == crypto_sign_BYTES);
static_assert(sealOverhead == crypto_box_SEALBYTES);
static_assert(replyNonceSize == crypto_box_NONCEBYTES);
static_assert(replyTagSize == crypto_box_MACBYTES);
static_assert(replyPlainSize == crypto_kx_PUBLICKEYBYTES + 4);

boost::asio::awaitable<Client::values> ClientImpl::handshake_() {
    Initial initial;
    std::memset(&initial, 0, sizeof initial);
    std::memcpy(initial.kxPublicKey, kxPublicKey, sizeof initial.kxPublicKey);
    std::memcpy(initial.publicKey, publicKey, sizeof initial.publicKey);
    initial.fixedWord = htonl(1);
    if (proofRequired) {
        initial.powFlag = 1;
        mining_(initial);
    } else {
        initial.powFlag = 0;
    }

    unsigned char signedHello[signedHelloSize];
    std::memcpy(signedHello, &initial, sizeof initial);
    crypto_sign_detached(signedHello + sizeof initial, nullptr, signedHello, sizeof initial, secretKey);

    std::vector<unsigned char> buffer(sealedHelloSize);
    // Sealing fails only for a server key that is no usable X25519 point; no
    // reply could ever open with such a key, so nothing is sent.
    if (crypto_box_seal(buffer.data(), signedHello, sizeof signedHello, serverKey) != 0) co_return handshakeRejected;

    co_await boost::asio::async_write(tcpSocket, boost::asio::buffer(buffer), use_awaitable);
    std::cout << "CLIENT: Sending packet size = " << buffer.size() << std::endl;

    buffer.resize(serverReplySize);
    // A server that never answers ends the attempt after replyTimeout, as a
    // failed read does. The deadline acts only while the reply is awaited: once
    // the read has completed, it leaves the connection alone.
    auto deadline = Deadline::start(co_await boost::asio::this_coro::executor, replyTimeout);
    deadline->awaiting([this] {
        boost::system::error_code ignored;
        tcpSocket.cancel(ignored);
    });
    boost::system::error_code readError;
    co_await boost::asio::async_read(tcpSocket, boost::asio::buffer(buffer),
                                     boost::asio::redirect_error(use_awaitable, readError));
    const bool late = deadline->passedDuringStep();
    deadline->finish();
    if (readError) throw boost::system::system_error(readError);
    if (late) throw boost::system::system_error(boost::asio::error::timed_out);

    const unsigned char* nonce = buffer.data();
    unsigned char replyPlain[replyPlainSize];
    if (crypto_box_open_easy(replyPlain, buffer.data() + replyNonceSize, serverReplySize - replyNonceSize, nonce,
                             serverKey, kxSecretKey) != 0)
        co_return handshakeRejected;

    sodium_memzero(rxNonce, sizeof rxNonce);
    sodium_memzero(txNonce, sizeof txNonce);
    if (crypto_kx_client_session_keys(rxKey, txKey, kxPublicKey, kxSecretKey, replyPlain) < 0)
        co_return handshakeRejected;
    co_return connected;
}

bool ClientImpl::proofOfWortk(const Initial& initial) {
    unsigned char digest[32];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(&initial), sizeof initial,
                       nullptr, 0);
    return digest[0] == 0 && digest[1] == 0 && digest[2] == 0;
}

void ClientImpl::mining_(Initial& initial) {
    sodium_memzero(initial.powNonce, sizeof initial.powNonce);
    // The fast search answers the same question; its answer is confirmed once
    // with the reference hash, and the plain search runs if it ever disagrees.
    if (findProofOfWork(reinterpret_cast<unsigned char*>(&initial)) && proofOfWortk(initial)) return;
    sodium_memzero(initial.powNonce, sizeof initial.powNonce);
    while (!proofOfWortk(initial)) sodium_increment(initial.powNonce, sizeof initial.powNonce);
}
