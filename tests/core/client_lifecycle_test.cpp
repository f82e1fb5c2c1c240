/*
 * Tests a new Client from creation to destruction, reading its state through ClientImpl. The
 * checks cover key pairs, defaults, and the order and moving of received messages. They also cover
 * the destructor joining the io thread, setters keeping their own copies, connect refusing to run
 * before setup, sends queuing without a connection, and secret keys wiped before the memory is
 * freed. Waits are bounded, so a hang fails a test instead of stopping the run.
 */
#include "core/client_impl.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <new>

#include <boost/asio/post.hpp>

#include <gtest/gtest.h>
#include <sodium.h>

namespace {

using Bytes = std::vector<unsigned char>;
constexpr auto bound = std::chrono::seconds(10);  // any single wait; a pass needs far less

// These fix the size and values of connect's result codes, so changing them breaks the build here.
static_assert(sizeof(Client::values) == 1, "connect() reports its code as one byte");
static_assert(Client::connected == 0 && Client::connectFailed == 2 && Client::handshakeRejected == 3);

ClientImpl& impl(const std::unique_ptr<Client>& client) {
    // A reference dynamic_cast throws std::bad_cast when create returns another Client type, so a
    // test fails instead of reading the wrong fields.
    return dynamic_cast<ClientImpl&>(*client);
}

bool contains(const unsigned char* haystack, std::size_t size, const unsigned char* needle, std::size_t length) {
    return std::search(haystack, haystack + size, needle, needle + length) != haystack + size;
}

TEST(ClientLifecycle, EveryClientHasItsOwnKeyExchangePair) {
    auto first = Client::create();
    auto second = Client::create();
    EXPECT_NE(std::memcmp(impl(first).kxPublicKey, impl(second).kxPublicKey, 32), 0);
    unsigned char derived[32];
    // The public key derived from the secret half must equal the stored public half.
    crypto_scalarmult_base(derived, impl(first).kxSecretKey);
    EXPECT_EQ(std::memcmp(derived, impl(first).kxPublicKey, 32), 0) << "public and secret halves belong together";
}

TEST(ClientLifecycle, FreshClientDefaults) {
    auto client = Client::create();
    EXPECT_TRUE(impl(client).proofRequired);
    EXPECT_FALSE(impl(client).tcpSocket.is_open());
    RecivedMessage nothing = client->readBytes();
    EXPECT_TRUE(nothing.payload.empty());
}

// readBytes hands out queued messages oldest first, their payloads moved out
// of the queue rather than copied (a long line is not held twice).
TEST(ClientLifecycle, ReadBytesMovesMessagesOutInOrder) {
    auto client = Client::create();
    const unsigned char firstKey[32] = {1}, secondKey[32] = {2};
    const unsigned char* memory = nullptr;
    {
        std::lock_guard<std::mutex> lock(impl(client).inMutex);
        impl(client).inQueue.push(Message(2, firstKey, Bytes(100000, 0x61)));
        impl(client).inQueue.push(Message(1, secondKey, Bytes{0x62}));
        // The front payload's buffer address is taken under the lock; matching it after readBytes
        // shows the buffer was moved, not copied.
        memory = impl(client).inQueue.front().payload.data();
    }
    RecivedMessage first = client->readBytes();
    EXPECT_EQ(first.payload, Bytes(100000, 0x61));
    EXPECT_EQ(first.payload.data(), memory) << "the payload was copied";
    EXPECT_EQ(std::memcmp(first.key, firstKey, 32), 0);
    RecivedMessage second = client->readBytes();
    EXPECT_EQ(second.payload, Bytes{0x62});
    EXPECT_EQ(std::memcmp(second.key, secondKey, 32), 0);
    // An empty queue yields an empty payload rather than blocking.
    EXPECT_TRUE(client->readBytes().payload.empty());
}

// Set by a thread-local object of the io thread as that thread ends.
struct ThreadEndSignal {
    std::shared_ptr<std::promise<void>> ended;
    ~ThreadEndSignal() {
        // This runs when the thread that owns the thread_local object ends, which fulfils the
        // promise.
        if (ended) ended->set_value();
    }
};

TEST(ClientLifecycle, DestroyWithoutConnectJoinsTheIoThread) {
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        auto client = Client::create();
        auto ended = std::make_shared<std::promise<void>>();
        std::future<void> ioThreadEnded = ended->get_future();
        auto planted = std::make_shared<std::promise<void>>();
        std::future<void> signalPlanted = planted->get_future();
        // The lambda runs on the io thread and plants there a thread_local signal that fires when
        // that thread exits.
        boost::asio::post(impl(client).ioContext, [ended, planted] {
            thread_local ThreadEndSignal signal;
            signal.ended = ended;
            planted->set_value();
        });
        ASSERT_EQ(signalPlanted.wait_for(bound), std::future_status::ready) << "the io thread runs";
        // The io thread is still running before the client is destroyed.
        EXPECT_EQ(ioThreadEnded.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

        // The reset runs on another thread, so a destructor that never returns shows up as a
        // timeout.
        auto destroyed = std::async(std::launch::async, [&client] { client.reset(); });
        ASSERT_EQ(destroyed.wait_for(bound), std::future_status::ready) << "the destructor did not return";
        // The join returns only after the thread's thread-local objects are gone.
        EXPECT_EQ(ioThreadEnded.wait_for(std::chrono::seconds(0)), std::future_status::ready)
            << "the destructor returned while the io thread still ran";
    }
}

TEST(ClientLifecycle, SettersCopyWhatTheyAreGiven) {
    auto client = Client::create();
    unsigned char serverKey[32], publicKey[32], secretKey[64];
    std::memset(serverKey, 0x11, sizeof serverKey);
    std::memset(publicKey, 0x22, sizeof publicKey);
    std::memset(secretKey, 0x33, sizeof secretKey);
    std::string address = "192.0.2.1:9000";
    client->setServer(address, serverKey, false);
    client->setClient(publicKey, secretKey);
    // The sources are wiped after the calls, so the values checked below must be the client's own
    // copies.
    std::memset(serverKey, 0, sizeof serverKey);
    std::memset(publicKey, 0, sizeof publicKey);
    std::memset(secretKey, 0, sizeof secretKey);
    address.clear();

    ClientImpl& c = impl(client);
    EXPECT_EQ(c.serverAddress, "192.0.2.1:9000");
    // Passing false for the last setServer argument turns off the proof the client requires by
    // default.
    EXPECT_FALSE(c.proofRequired);
    EXPECT_TRUE(std::all_of(std::begin(c.serverKey), std::end(c.serverKey), [](auto b) { return b == 0x11; }));
    EXPECT_TRUE(std::all_of(std::begin(c.publicKey), std::end(c.publicKey), [](auto b) { return b == 0x22; }));
    EXPECT_TRUE(std::all_of(std::begin(c.secretKey), std::end(c.secretKey), [](auto b) { return b == 0x33; }));
}

TEST(ClientLifecycle, GenKeysHandsOutTheIdentityItKeeps) {
    auto client = Client::create();
    unsigned char firstPublic[32], firstSecret[64], secondPublic[32], secondSecret[64];
    client->genKeys(firstPublic, firstSecret);
    client->genKeys(secondPublic, secondSecret);
    EXPECT_NE(std::memcmp(firstPublic, secondPublic, 32), 0);

    ClientImpl& c = impl(client);
    EXPECT_EQ(std::memcmp(c.publicKey, secondPublic, 32), 0);
    EXPECT_EQ(std::memcmp(c.secretKey, secondSecret, 64), 0);

    // The pair is a working Ed25519 identity.
    const unsigned char message[] = "hello";
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, message, sizeof message, secondSecret);
    EXPECT_EQ(crypto_sign_verify_detached(signature, message, sizeof message, secondPublic), 0);

    // setClient replaces the identity that genKeys left behind.
    client->setClient(firstPublic, firstSecret);
    EXPECT_EQ(std::memcmp(c.publicKey, firstPublic, 32), 0) << "the identity set last wins";
    EXPECT_EQ(std::memcmp(c.secretKey, firstSecret, 64), 0);
}

TEST(ClientLifecycle, ConnectIsRefusedUntilServerAndIdentityAreSet) {
    auto client = Client::create();
    // connect returns connectFailed with neither server nor identity set, and again with only the
    // server set.
    EXPECT_EQ(client->connect(), Client::connectFailed);
    unsigned char key[32] = {};
    client->setServer("127.0.0.1", key, false);
    EXPECT_EQ(client->connect(), Client::connectFailed);
    EXPECT_FALSE(impl(client).tcpSocket.is_open()) << "nothing touched the network";
}

TEST(ClientLifecycle, SendersQueueWithoutAConnection) {
    auto client = Client::create();
    unsigned char publicKey[32], secretKey[64], destination[32];
    client->genKeys(publicKey, secretKey);
    std::memset(destination, 0x7E, sizeof destination);
    Bytes bytes{'h', 'i'};
    // The buffer changes after each send, so the queued payloads must be copies.
    client->sendBytesBroadcast(bytes);
    bytes.assign({'x'});
    client->sendBytesDirect(bytes, destination);
    bytes.clear();

    ClientImpl& c = impl(client);
    std::lock_guard<std::mutex> lock(c.outMutex);
    ASSERT_EQ(c.outQueue.size(), 2u);
    EXPECT_EQ(c.outQueue.front().type, broadcast);
    // A broadcast carries the sender's own public key from genKeys; a direct message carries the
    // destination key.
    EXPECT_EQ(std::memcmp(c.outQueue.front().key, publicKey, 32), 0);
    EXPECT_EQ(c.outQueue.front().payload, (Bytes{'h', 'i'}));
    EXPECT_EQ(c.outQueue.back().type, direct);
    EXPECT_EQ(std::memcmp(c.outQueue.back().key, destination, 32), 0);
    EXPECT_EQ(c.outQueue.back().payload, (Bytes{'x'}));
}

TEST(ClientLifecycle, SecretKeysAreWipedBeforeTheMemoryIsReleased) {
    // The object lives in storage the test owns, so its bytes can be read
    // after the destructor has run and before anything reuses them.
    alignas(ClientImpl) unsigned char storage[sizeof(ClientImpl)];
    // Placement new means the destructor can be run alone, leaving the bytes in storage to be
    // searched.
    auto* client = new (storage) ClientImpl();
    unsigned char publicKey[32], secretKey[64], kxSecret[32];
    client->genKeys(publicKey, secretKey);
    std::memcpy(kxSecret, client->kxSecretKey, sizeof kxSecret);
    // These preconditions show that both secrets sit in the object before destruction, so their
    // absence afterwards comes from the destructor.
    ASSERT_TRUE(contains(storage, sizeof storage, secretKey, sizeof secretKey));
    ASSERT_TRUE(contains(storage, sizeof storage, kxSecret, sizeof kxSecret));

    client->~ClientImpl();
    EXPECT_FALSE(contains(storage, sizeof storage, secretKey, sizeof secretKey));
    EXPECT_FALSE(contains(storage, sizeof storage, kxSecret, sizeof kxSecret));
    // The public key survives, so the destructor did not simply clear the whole object.
    EXPECT_TRUE(contains(storage, sizeof storage, publicKey, sizeof publicKey)) << "only the secrets are wiped";
}

TEST(RecivedMessageRecord, MoveCopiesTheKeyAndMovesThePayload) {
    RecivedMessage source;
    std::memset(source.key, 0x5C, sizeof source.key);
    source.payload = {9, 8, 7};
    const unsigned char* data = source.payload.data();
    RecivedMessage moved(std::move(source));
    EXPECT_TRUE(std::all_of(std::begin(moved.key), std::end(moved.key), [](auto b) { return b == 0x5C; }));
    // The same buffer address shows the payload moved, while the key bytes were copied.
    EXPECT_EQ(moved.payload.data(), data);
}

}  // namespace
