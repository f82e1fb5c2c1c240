// The test server's own inspection, seen from a bare client on POSIX sockets:
// hellos cut short, client frames that do not open, and telling a client that
// only stopped sending from one that closed.
#include <sys/socket.h>
#include <sys/time.h>

#include <cstring>

#include <gtest/gtest.h>
#include <sodium.h>

#include "tests/server/test_server.h"
#include "tests/support/loopback.h"
#include "tests/support/polling.h"
#include "tests/support/socket.h"

using namespace chat_test;
using namespace std::chrono_literals;

namespace {

using test_support::bound;

// Every test starts its server with these options: no fault, relaying on, bound to the loopback
// address the support code picks for this process.
ServerOptions optionsHere() {
    ServerOptions options;
    options.address = test_support::processLoopback(test_support::relayBlock);
    return options;
}

// A client that speaks the handshake and frames itself over a POSIX socket, with its own signing
// and key-exchange pairs, so tests can send what a real client never would.
class BareClient {
public:
    explicit BareClient(const TestServer& server)
        : serverKey_(server.publicKey()), socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        // A 5-second receive timeout makes recv fail instead of blocking forever, so handshake and
        // readExact return false when the server never replies.
        timeval timeout{5, 0};
        ::setsockopt(socket_.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        const sockaddr_in address = test_support::chatEndpoint(server.address());
        connected_ = ::connect(socket_.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        crypto_sign_keypair(publicKey_, secretKey_);
        crypto_kx_keypair(kxPublic_, kxSecret_);
    }

    bool connected() const { return connected_; }

    // The signing key comes first, then the key-exchange key. The signature over the first
    // initialSize bytes goes right after them. The whole is then sealed anonymously to the
    // server's public key.
    Bytes sealedHello() {
        unsigned char signedHello[signedHelloSize] = {};
        std::memcpy(signedHello, publicKey_, 32);
        std::memcpy(signedHello + 32, kxPublic_, 32);
        signedHello[99] = 1;  // fixed word, big-endian
        crypto_sign_detached(signedHello + initialSize, nullptr, signedHello, initialSize, secretKey_);
        Bytes sealed(sealedHelloSize);
        crypto_box_seal(sealed.data(), signedHello, sizeof signedHello, serverKey_.data());
        return sealed;
    }

    // The write counts only if one send takes every byte. MSG_NOSIGNAL turns a write to a closed
    // peer into a failure instead of a SIGPIPE that would end the test process.
    bool write(const Bytes& bytes) {
        return ::send(socket_.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

    // This loops because recv may return fewer bytes than asked for. A return of 0 (peer closed)
    // or -1 (error or the receive timeout) gives false.
    bool readExact(unsigned char* out, std::size_t size) {
        for (std::size_t got = 0; got < size;) {
            ssize_t n = ::recv(socket_.fd(), out + got, size - got, 0);
            if (n <= 0) return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }

    // The reply's first 24 bytes are the nonce. The rest is a box from the server's key to this
    // client's key-exchange key, whose opened bytes provide the server's key-exchange public key
    // for the session keys.
    bool handshake() {
        if (!write(sealedHello())) return false;
        unsigned char reply[replySize], plain[36];
        if (!readExact(reply, sizeof reply)) return false;
        if (crypto_box_open_easy(plain, reply + 24, replySize - 24, reply, serverKey_.data(), kxSecret_) != 0)
            return false;
        return crypto_kx_client_session_keys(rxKey_, txKey_, kxPublic_, kxSecret_, plain) == 0;
    }

    bool sendPacket(const Bytes& payload) {
        Key32 key;
        std::memcpy(key.data(), publicKey_, 32);
        return write(sealFrame(serializePacket(2, key, payload), txKey_, tx_));
    }

    // The server spends a receive counter on a frame even when it cannot open it. Advancing here
    // keeps the next sealed frame on the counter the server expects.
    void skipCounter() { tx_.advance(); }  // as a peer that counted the garbage would
    void shutdownSending() { ::shutdown(socket_.fd(), SHUT_WR); }
    void closeSocket() { socket_.reset(); }

private:
    Key32 serverKey_;
    test_support::OwnedSocket socket_;
    bool connected_ = false;
    unsigned char publicKey_[32], secretKey_[64], kxPublic_[32], kxSecret_[32];
    unsigned char rxKey_[32], txKey_[32];
    NonceCounter tx_;
};

// The parameter is how many hello bytes arrive before the client closes. 212 is one short of the
// full 213.
class ShortHello : public testing::TestWithParam<std::size_t> {};

TEST_P(ShortHello, RecordsHowMuchCame) {
    TestServer server(optionsHere());
    BareClient client(server);
    ASSERT_TRUE(client.connected());
    Bytes hello = client.sealedHello();
    hello.resize(GetParam());
    ASSERT_TRUE(client.write(hello));
    client.closeSocket();

    auto record = server.waitHello(0, bound);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->bytesReceived, GetParam());
    EXPECT_FALSE(record->opened);
    EXPECT_FALSE(record->accepted());
    // A zero timeout only reads the current state: a hello that never completed never gets a
    // handshake.
    EXPECT_FALSE(server.waitHandshake(0, 0ms));
}

INSTANTIATE_TEST_SUITE_P(Lengths, ShortHello, testing::Values(0, 1, 212));

TEST(ClientFrames, UnopenableFrameStillAdvancesTheCounter) {
    TestServer server(optionsHere());
    BareClient client(server);
    ASSERT_TRUE(client.handshake());
    // The length word 5, big-endian, is followed by exactly 5 bytes that do not open.
    Bytes garbage{0, 0, 0, 5, 1, 2, 3, 4, 5};
    ASSERT_TRUE(client.write(garbage));
    client.skipCounter();
    ASSERT_TRUE(client.sendPacket({'x'}));

    auto first = server.waitFrame(0, 0, bound);
    auto second = server.waitFrame(0, 1, bound);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->lengthWord, 5u);
    EXPECT_FALSE(first->opened);
    // Counter 1 shows that the unopenable frame used receive counter 0.
    EXPECT_EQ(second->counter, 1u);
    ASSERT_TRUE(second->opened);
    ASSERT_TRUE(second->packet);
    EXPECT_EQ(second->packet->payload, Bytes{'x'});
}

TEST(PeerState, HalfClosedIsNotClosed) {
    TestServer server(optionsHere());
    BareClient client(server);
    ASSERT_TRUE(client.handshake());
    // The client only stops sending, so the server sees eof. Its probe writes still succeed
    // because the client can still read.
    client.shutdownSending();

    auto end = server.waitEnd(0, bound);
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->eof);
    EXPECT_FALSE(end->byServer);
    EXPECT_FALSE(server.waitPeerClosed(0, 300ms)) << "the client can still read";

    client.closeSocket();
    EXPECT_TRUE(server.waitPeerClosed(0, bound));
}

TEST(Actions, RefusedBeforeTheHandshake) {
    TestServer server(optionsHere());
    EXPECT_FALSE(server.sendPacket(0, 2, Key32{}, {'x'})) << "no such connection";
    BareClient client(server);
    // The connection exists once it has been accepted. The refusal that follows then comes from
    // the missing keys, not from a missing connection.
    ASSERT_TRUE(server.waitConnections(1, bound));
    EXPECT_FALSE(server.sendRaw(0, {1, 2, 3})) << "no keys yet";
    ASSERT_TRUE(client.handshake());
    // The client can finish its handshake before the server's record is marked done. Waiting here
    // avoids racing that update.
    ASSERT_TRUE(server.waitHandshake(0, bound));
    EXPECT_TRUE(server.sendRaw(0, {1, 2, 3}));
}

}  // namespace
