/*
 * Runs a TCP relay on its own io thread with Boost.Asio coroutines. An accept loop spawns one
 * serve coroutine per connection, which reads the sealed hello, judges it and sends the reply as
 * bent by the configured fault. It then reads length-prefixed XChaCha20-Poly1305 frames and relays
 * parsed packets to the other ready connections. Connection state and live_ are used from the io
 * thread; other threads reach them through onIo, which posts a task and waits for its answer.
 * Per-connection results go into records_ under mutex_, and the wait methods block on changed_
 * until the wanted field appears.
 */
#include "tests/server/test_server.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <future>
#include <stdexcept>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <sodium.h>

namespace chat_test {

using boost::asio::redirect_error;
using boost::asio::use_awaitable;
using boost::asio::ip::tcp;
using boost::system::error_code;

namespace {

// A client-announced length is read in steps of this size, never allocated whole.
constexpr std::size_t readChunk = 64 * 1024;
// How long onIo waits for the io thread to run a posted task before it reports failure.
constexpr auto ioAnswerBound = std::chrono::seconds(10);

// Skips the libsodium call for an empty buffer, whose data pointer may be null.
Bytes randomBytes(std::size_t size) {
    Bytes out(size);
    if (size > 0) randombytes_buf(out.data(), out.size());
    return out;
}

}  // namespace

// Per-connection state shared by the serve coroutine, its write queue and posted tasks. It is held
// by shared_ptr, so coroutines and write handlers keep it alive after live_ drops it.
struct TestServer::Connection {
    Connection(std::size_t index, tcp::socket socket, Fault fault)
        : index(index), socket(std::move(socket)), fault(fault), hold(this->socket.get_executor()) {}

    struct Outgoing {
        Bytes bytes;
        After after;
        std::function<void()> written;  // after the bytes went out, if they did
    };

    std::size_t index;
    tcp::socket socket;
    Fault fault;
    std::optional<Key32> identity;
    bool ready = false;  // handshake done: keys set, frames may flow
    // Set when the server closed or reset the socket, so the end record can tell who ended the
    // connection.
    bool closedByServer = false;
    unsigned char rxKey[32] = {};
    unsigned char txKey[32] = {};
    // Frame nonce counters; rx advances once for every frame read in full, whether or not it
    // opened.
    NonceCounter rx;
    NonceCounter tx;
    std::deque<Outgoing> queue;
    // True while an async_write is under way. queueWrite starts one only when none is running, so
    // writes never interleave.
    bool writing = false;
    boost::asio::steady_timer hold;  // Fault::heldReply: cancelled on release
};

TestServer::TestServer(ServerOptions options, ServerEvents events)
    : options_(std::move(options)), events_(std::move(events)), acceptor_(ioContext_) {
    // sodium_init may be called more than once, so this works whether or not the caller already
    // called it.
    if (sodium_init() < 0) throw std::runtime_error("sodium init failed");
    if (options_.secretKey) {
        secretKey_ = *options_.secretKey;
        // Derives the public key from the given secret, because a box key pair's public half is
        // the base-point multiple of its secret.
        crypto_scalarmult_base(publicKey_.data(), secretKey_.data());
    } else {
        crypto_box_keypair(publicKey_.data(), secretKey_.data());
    }
    tcp::endpoint endpoint(boost::asio::ip::make_address(options_.address), port);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen();
    // The accept loop is spawned before the thread starts, so the constructor returns with the
    // server already accepting.
    boost::asio::co_spawn(ioContext_, acceptLoop(), boost::asio::detached);
    thread_ = std::thread([this] { ioContext_.run(); });
}

TestServer::~TestServer() {
    stop();
    sodium_memzero(secretKey_.data(), secretKey_.size());
}

void TestServer::stop() {
    if (!thread_.joinable()) return;
    // Closing the acceptor, the sockets and the context from the io thread keeps socket work on
    // one thread. ioContext_.stop then lets run return, so join finishes.
    boost::asio::post(ioContext_, [this] {
        error_code ignored;
        acceptor_.close(ignored);
        for (auto& [index, connection] : live_) connection->socket.close(ignored);
        live_.clear();
        ioContext_.stop();
    });
    thread_.join();
}

template <class Predicate>
bool TestServer::waitUntil(Timeout timeout, Predicate predicate) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return predicate(); });
}

template <class Field>
auto TestServer::waitRecord(std::size_t connection, Timeout timeout, Field field) const {
    // The field function returns an optional; result takes that type and stays empty if the wait
    // times out.
    decltype(field(Record{})) result;
    waitUntil(timeout, [&] {
        auto found = records_.find(connection);
        if (found != records_.end()) result = field(found->second);
        return result.has_value();
    });
    return result;
}

template <class Change>
void TestServer::updateRecord(std::size_t connection, Change change) {
    {
        std::lock_guard lock(mutex_);
        // records_[connection] creates the record on first use, so updates may come before anyone
        // waits.
        change(records_[connection]);
    }
    changed_.notify_all();
}

bool TestServer::waitConnections(std::size_t count, Timeout timeout) {
    return waitUntil(timeout, [&] { return records_.size() >= count; });
}

std::optional<HelloRecord> TestServer::waitHello(std::size_t connection, Timeout timeout) {
    return waitRecord(connection, timeout, [](const Record& record) { return record.hello; });
}

bool TestServer::waitHandshake(std::size_t connection, Timeout timeout) {
    return waitRecord(connection, timeout, [](const Record& record) {
               return record.handshakeDone ? std::optional(true) : std::nullopt;
           }).has_value();
}

std::optional<ReceivedFrame> TestServer::waitFrame(std::size_t connection, std::size_t index, Timeout timeout) {
    return waitRecord(connection, timeout, [index](const Record& record) {
        // Frames are indexed from 0 in arrival order, and the wait ends once frame index has
        // arrived.
        return index < record.frames.size() ? std::optional(record.frames[index]) : std::nullopt;
    });
}

std::optional<ConnectionEnd> TestServer::waitEnd(std::size_t connection, Timeout timeout) {
    return waitRecord(connection, timeout, [](const Record& record) { return record.end; });
}

bool TestServer::waitPeerClosed(std::size_t connection, Timeout timeout) {
    // Succeeds at once if an earlier probe saw the peer gone. Otherwise it first needs an end of
    // stream, then writes probe bytes until one fails, all within the one timeout.
    const auto started = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(mutex_);
        if (records_[connection].peerClosed) return true;
    }
    auto end = waitEnd(connection, timeout);
    if (!end || !end->eof) return false;
    // The time left after waiting for the end, clamped at zero: a timeout of 500 ms with 200 ms
    // spent leaves 300 ms for the probe.
    const auto left = std::max(Timeout{0}, timeout - std::chrono::duration_cast<Timeout>(
                                                         std::chrono::steady_clock::now() - started));
    bool started_probe = onIo([this, connection, left] {
        auto found = live_.find(connection);
        if (found == live_.end()) return false;
        boost::asio::co_spawn(ioContext_, probe(found->second, left), boost::asio::detached);
        return true;
    });
    if (!started_probe) return false;
    return waitUntil(left, [&] { return records_[connection].peerClosed; });
}

// Posts action to the io thread and blocks for its answer. It returns false when the io thread is
// not running or does not answer within ioAnswerBound. The promise is shared, so a late answer
// still has a target after this call returns.
bool TestServer::onIo(std::function<bool()> action) {
    if (!thread_.joinable()) return false;
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> result = answer->get_future();
    boost::asio::post(ioContext_, [action = std::move(action), answer] { answer->set_value(action()); });
    if (result.wait_for(ioAnswerBound) != std::future_status::ready) return false;
    return result.get();
}

std::shared_ptr<TestServer::Connection> TestServer::ready(std::size_t connection) const {
    auto found = live_.find(connection);
    if (found == live_.end() || !found->second->ready || !found->second->socket.is_open()) return nullptr;
    return found->second;
}

bool TestServer::sendPacket(std::size_t connection, unsigned char type, const Key32& key, const Bytes& payload) {
    return onIo([=, this] {
        auto target = ready(connection);
        if (!target) return false;
        queuePacket(target, type, key, payload);
        return true;
    });
}

bool TestServer::sendRaw(std::size_t connection, const Bytes& bytes) {
    return onIo([=, this] {
        auto target = ready(connection);
        if (!target) return false;
        queueWrite(target, bytes);
        return true;
    });
}

// Seals the payloads as type-2 packets for the caller to send itself. It returns them
// concatenated, or nothing if the connection is not ready or the io thread did not answer.
std::optional<Bytes> TestServer::sealBroadcasts(std::size_t connection, const Key32& key,
                                                const std::vector<Bytes>& payloads) {
    auto frames = std::make_shared<Bytes>();
    const bool sealed = onIo([=, this] {
        auto target = ready(connection);
        if (!target) return false;
        for (const Bytes& payload : payloads) {
            const Bytes frame = sealFrame(serializePacket(2, key, payload), target->txKey, target->tx);
            frames->insert(frames->end(), frame.begin(), frame.end());
        }
        return true;
    });
    if (!sealed) return std::nullopt;
    return *frames;
}

bool TestServer::sendGarbageFrame(std::size_t connection, std::uint32_t length) {
    return onIo([=, this] {
        auto target = ready(connection);
        if (!target) return false;
        queueGarbageFrame(target, length);
        return true;
    });
}

bool TestServer::resetMidFrame(std::size_t connection) {
    return onIo([=, this] {
        auto target = ready(connection);
        if (!target) return false;
        queueHalfFrameThenReset(target);
        return true;
    });
}

bool TestServer::close(std::size_t connection) {
    return onIo([=, this] {
        auto found = live_.find(connection);
        if (found == live_.end()) return false;
        queueWrite(found->second, {}, After::close);
        return true;
    });
}

bool TestServer::releaseReplies() {
    return onIo([this] {
        // Setting the flag makes holdReply return at once for any hello that arrives later.
        repliesReleased_ = true;
        for (auto& [index, connection] : live_) connection->hold.cancel();
        return true;
    });
}

// The count outlives a call that gave up waiting for the io thread.
std::size_t TestServer::broadcastPacket(const Key32& key, const Bytes& payload, std::size_t copies) {
    auto count = std::make_shared<std::size_t>(0);
    onIo([=, this] {
        const Bytes plain = serializePacket(2, key, payload);
        // Each ready connection gets its own sealed copies, since every connection has its own key
        // and counter.
        for (auto& [index, connection] : live_)
            if (ready(index)) {
                for (std::size_t i = 0; i < copies; ++i)
                    queueWrite(connection, sealFrame(plain, connection->txKey, connection->tx));
                ++*count;
            }
        return true;
    });
    return *count;
}

std::size_t TestServer::broadcastRaw(const Bytes& bytes) {
    auto count = std::make_shared<std::size_t>(0);
    onIo([=, this] {
        for (auto& [index, connection] : live_)
            if (ready(index)) {
                queueWrite(connection, bytes);
                ++*count;
            }
        return true;
    });
    return *count;
}

std::size_t TestServer::broadcastBurst(const Key32& key, const std::vector<Bytes>& payloads,
                                      std::function<void(std::size_t connection)> written, BurstFiller filler) {
    auto count = std::make_shared<std::size_t>(0);
    onIo([=, this] {
        // All of one connection's frames go into a single buffer, so the whole burst goes out
        // through one async_write.
        for (auto& [index, connection] : live_) {
            if (!ready(index)) continue;
            Bytes frames;
            for (const Bytes& payload : payloads) {
                for (std::size_t i = 0; i < filler.before; ++i) {
                    // Fillers come before each payload: with before 2 and three payloads there are
                    // nine frames in all, and each payload frame is third in its group.
                    Bytes frame = filler.unopenable ? garbageFrame(*connection, 60)
                                                    : sealFrame(serializePacket(2, key, {}), connection->txKey,
                                                                connection->tx);
                    frames.insert(frames.end(), frame.begin(), frame.end());
                }
                Bytes frame = sealFrame(serializePacket(2, key, payload), connection->txKey, connection->tx);
                frames.insert(frames.end(), frame.begin(), frame.end());
            }
            const std::size_t target = index;
            // written fires with this connection's index once the whole buffer is out.
            queueWrite(connection, std::move(frames), After::nothing, [written, target] { written(target); });
            ++*count;
        }
        return true;
    });
    return *count;
}

boost::asio::awaitable<void> TestServer::acceptLoop() {
    for (;;) {
        error_code ec;
        tcp::socket socket = co_await acceptor_.async_accept(redirect_error(use_awaitable, ec));
        // Closing the acceptor in stop completes the pending accept with an error; checking
        // is_open first ends the loop instead of retrying.
        if (!acceptor_.is_open()) co_return;
        if (ec) continue;
        const std::size_t index = accepted_++;
        // Creates an empty record so waitConnections counts this connection at once.
        updateRecord(index, [](Record&) {});
        auto connection = std::make_shared<Connection>(index, std::move(socket), options_.fault);
        live_[index] = connection;
        boost::asio::co_spawn(ioContext_, serve(connection), boost::asio::detached);
    }
}

// Read the hello, judge it, reply as the fault says, then relay frames or
// drain what the client sends until it ends.
boost::asio::awaitable<void> TestServer::serve(std::shared_ptr<Connection> connection) {
    Connection& c = *connection;
    // Reads exactly the fixed hello size. async_read ends early only on error, and then got holds
    // the number of bytes received so far.
    Bytes sealed(sealedHelloSize);
    error_code ec;
    const std::size_t got = co_await boost::asio::async_read(c.socket, boost::asio::buffer(sealed),
                                                             redirect_error(use_awaitable, ec));
    Key32 kxPublic{};
    HelloRecord hello;
    if (ec) {
        hello.bytesReceived = got;
        hello.rejection = "connection ended after " + std::to_string(got) + " hello bytes";
    } else {
        hello = judgeHello(c, sealed, kxPublic);
    }
    updateRecord(c.index, [&](Record& record) { record.hello = hello; });
    if (events_.onHello) events_.onHello(c.index, hello);

    if (!ec) {
        // The hold comes after the hello is recorded, so a test can see the hello while the reply
        // is still held.
        if (c.fault == Fault::heldReply && hello.accepted()) co_await holdReply(connection);
        reply(connection, hello, kxPublic);
        // (Not a conditional expression: g++ 12 mishandles co_await inside one.)
        if (c.ready)
            ec = co_await readFrames(connection);
        else
            ec = co_await drain(connection);
    }

    // Clearing ready stops broadcasts and relays from queuing frames for a connection that has
    // ended.
    c.ready = false;
    ConnectionEnd end;
    // eof means the client closed its side. Other errors, such as the aborted read after the
    // server closes the socket, appear only in error.
    end.eof = ec == boost::asio::error::eof;
    end.byServer = c.closedByServer;
    end.error = ec.message();
    updateRecord(c.index, [&](Record& record) { record.end = end; });
    if (events_.onClosed) events_.onClosed(c.index, c.identity);
    // Kept in live_ after an end of stream so that waitPeerClosed can probe it.
    if (!end.eof) live_.erase(c.index);
}

boost::asio::awaitable<void> TestServer::holdReply(std::shared_ptr<Connection> connection) {
    // Returns when releaseReplies cancels the timer or after heldReplyBound, whichever comes
    // first; the error code is ignored, since both mean go on.
    if (repliesReleased_) co_return;
    connection->hold.expires_after(heldReplyBound);
    error_code released;
    co_await connection->hold.async_wait(redirect_error(use_awaitable, released));
}

// Opens and checks the hello; for one that passes, makes this connection's
// key-exchange pair (its public half goes into the reply) and session keys.
HelloRecord TestServer::judgeHello(Connection& c, const Bytes& sealed, Key32& kxPublic) {
    // Opens and verifies the hello first; the rest only adds the key-exchange outcome to the
    // verdict.
    HelloRecord hello = checkHello(sealed.data(), publicKey_, secretKey_, options_.policy);
    if (hello.opened) c.identity = hello.identity;
    unsigned char kxSecret[32];
    // A fresh key pair per connection, whose secret exists only in this function and is wiped
    // before it returns.
    crypto_kx_keypair(kxPublic.data(), kxSecret);
    // rxKey and txKey are filled only for an accepted hello. A client key the derivation refuses
    // turns the hello into a rejection.
    if (hello.accepted() && crypto_kx_server_session_keys(c.rxKey, c.txKey, kxPublic.data(), kxSecret,
                                                          hello.kxPublicKey.data()) != 0)
        hello.rejection = "client key-exchange key unusable";
    sodium_memzero(kxSecret, sizeof kxSecret);
    return hello;
}

void TestServer::reply(const std::shared_ptr<Connection>& connection, const HelloRecord& hello,
                       const Key32& kxPublic) {
    Connection& c = *connection;
    if (!hello.accepted() || c.fault == Fault::closeAfterHello) {
        closeSocket(c, false);
        return;
    }
    if (c.fault == Fault::noReply) return;

    // The reply plaintext is 32 bytes of key-exchange public key, all zeros under zeroKxKey,
    // followed by the four ASCII bytes TEST.
    unsigned char plain[36] = {};
    if (c.fault != Fault::zeroKxKey) std::memcpy(plain, kxPublic.data(), 32);
    std::memcpy(plain + 32, "TEST", 4);
    Bytes reply(replySize);
    // Reply layout is the random box nonce, then the box of the 36-byte plaintext for the client's
    // kx public key under the server's long-term secret: 24 + 36 + 16 = 76 bytes.
    randombytes_buf(reply.data(), crypto_box_NONCEBYTES);
    if (crypto_box_easy(reply.data() + crypto_box_NONCEBYTES, plain, sizeof plain, reply.data(),
                        hello.kxPublicKey.data(), secretKey_.data()) != 0) {
        closeSocket(c, false);
        return;
    }
    switch (c.fault) {
        case Fault::shortReply:
            // Sends the first 38 bytes, then closes once they are out.
            reply.resize(replySize / 2);
            queueWrite(connection, std::move(reply), After::close);
            return;
        case Fault::badReply:
            // Flipping a bit in the last byte, which is ciphertext, makes authentication fail
            // while the length stays 76.
            reply[replySize - 1] ^= 0x01;
            queueWrite(connection, std::move(reply));
            return;
        case Fault::zeroKxKey:
            queueWrite(connection, std::move(reply));
            return;
        default:
            break;
    }

    // Only a reply not bent by shortReply, badReply or zeroKxKey reaches here. So only these
    // connections read frames, receive broadcasts and take part in relays.
    c.ready = true;
    if (c.fault == Fault::gluedFrame) {
        // The frame is appended to the reply buffer, so both go out in one write.
        Bytes frame = sealFrame(serializePacket(2, publicKey_, gluedPayload), c.txKey, c.tx);
        reply.insert(reply.end(), frame.begin(), frame.end());
    }
    queueWrite(connection, std::move(reply));
    updateRecord(c.index, [](Record& record) { record.handshakeDone = true; });
    applyFollowUpFault(connection, c.fault);
}

// Queues the fault's extra frames right after the reply. The three frame faults end with one good
// packet, while hugeLength and resetMidFrame add none.
void TestServer::applyFollowUpFault(const std::shared_ptr<Connection>& connection, Fault fault) {
    Connection& c = *connection;
    switch (fault) {
        case Fault::badFrame:
            queueGarbageFrame(connection, 60);
            break;
        case Fault::shortFrames:
            // Covers every length below frameTagSize, so none of these frames holds even a full
            // tag.
            for (std::uint32_t length = 0; length < frameTagSize; ++length) queueGarbageFrame(connection, length);
            break;
        case Fault::shortPlaintext: {
            // Empty, one byte, a header short by one, and a header promising more than follows.
            Bytes promising = serializePacket(2, publicKey_, Bytes(8, 'x'));
            promising[36] = 9;
            for (const Bytes& plain : {Bytes{}, Bytes{2}, Bytes(packetHeaderSize - 1, 2), promising})
                queueWrite(connection, sealFrame(plain, c.txKey, c.tx));
            break;
        }
        case Fault::hugeLength:
            // The trickle runs as its own coroutine, so serve keeps reading frames meanwhile.
            boost::asio::co_spawn(ioContext_, trickle(connection, options_.trickle), boost::asio::detached);
            return;
        case Fault::resetMidFrame:
            queueHalfFrameThenReset(connection);
            return;
        default:
            return;
    }
    queuePacket(connection, 2, publicKey_, followUpPayload);
}

// Reads frames until the socket fails. Each frame is a four-byte big-endian length word, then that
// many bytes, which are opened with rxKey and the rx counter's nonce bytes.
boost::asio::awaitable<error_code> TestServer::readFrames(std::shared_ptr<Connection> connection) {
    Connection& c = *connection;
    error_code ec;
    for (;;) {
        unsigned char word[4];
        co_await boost::asio::async_read(c.socket, boost::asio::buffer(word), redirect_error(use_awaitable, ec));
        if (ec) co_return ec;
        ReceivedFrame frame;
        frame.lengthWord = (std::uint32_t{word[0]} << 24) | (std::uint32_t{word[1]} << 16) |
                           (std::uint32_t{word[2]} << 8) | std::uint32_t{word[3]};
        Bytes cipher;
        // Growing the buffer one chunk at a time ties memory to bytes that actually arrive: a
        // length word of 0xFFFFFFFF with 100 KiB received holds 128 KiB.
        while (cipher.size() < frame.lengthWord) {
            const std::size_t have = cipher.size();
            const std::size_t step = std::min<std::size_t>(readChunk, frame.lengthWord - have);
            cipher.resize(have + step);
            co_await boost::asio::async_read(c.socket, boost::asio::buffer(cipher.data() + have, step),
                                             redirect_error(use_awaitable, ec));
            if (ec) co_return ec;
        }
        frame.counter = c.rx.value;
        // A frame shorter than the tag is recorded unopened, with no decrypt attempt, yet it still
        // advances rx.
        if (cipher.size() >= frameTagSize) {
            Bytes plain(cipher.size() - frameTagSize);
            unsigned long long plainLength = 0;
            frame.opened = crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &plainLength, nullptr,
                                                                      cipher.data(), cipher.size(), nullptr, 0,
                                                                      c.rx.bytes, c.rxKey) == 0;
            if (frame.opened) frame.packet = parsePacket(plain);
        }
        c.rx.advance();
        updateRecord(c.index, [&](Record& record) { record.frames.push_back(frame); });
        if (events_.onFrame && c.identity) events_.onFrame(c.index, *c.identity, frame);
        if (frame.packet && options_.relay) relay(c, *frame.packet);
    }
}

boost::asio::awaitable<error_code> TestServer::drain(std::shared_ptr<Connection> connection) {
    error_code ec;
    unsigned char sink[4096];
    while (!ec) co_await connection->socket.async_read_some(boost::asio::buffer(sink), redirect_error(use_awaitable, ec));
    co_return ec;
}

// Sends the length word, then totalBytes of random data in chunkBytes pieces spaced by gap, then
// closes. It stops early once the socket is closed.
boost::asio::awaitable<void> TestServer::trickle(std::shared_ptr<Connection> connection, TrickleSettings settings) {
    Bytes word;
    appendLengthWord(word, settings.lengthWord);
    queueWrite(connection, std::move(word));
    boost::asio::steady_timer timer(ioContext_);
    for (std::size_t sent = 0; sent < settings.totalBytes && connection->socket.is_open();) {
        timer.expires_after(settings.gap);
        error_code ignored;
        co_await timer.async_wait(redirect_error(use_awaitable, ignored));
        const std::size_t step = std::min(settings.chunkBytes, settings.totalBytes - sent);
        queueWrite(connection, randomBytes(step));
        sent += step;
    }
    queueWrite(connection, {}, After::close);
}

// Writes one zero byte every 20 ms until the deadline. The first failed write marks peerClosed and
// drops the connection from live_.
boost::asio::awaitable<void> TestServer::probe(std::shared_ptr<Connection> connection, Timeout timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    boost::asio::steady_timer timer(ioContext_);
    const unsigned char byte = 0;
    while (std::chrono::steady_clock::now() < deadline && connection->socket.is_open()) {
        error_code ec;
        co_await boost::asio::async_write(connection->socket, boost::asio::buffer(&byte, 1),
                                          redirect_error(use_awaitable, ec));
        if (ec) {
            updateRecord(connection->index, [](Record& record) { record.peerClosed = true; });
            live_.erase(connection->index);
            co_return;
        }
        timer.expires_after(std::chrono::milliseconds(20));
        co_await timer.async_wait(redirect_error(use_awaitable, ec));
    }
}

void TestServer::relay(const Connection& from, const ParsedPacket& packet) {
    if (!from.identity) return;
    for (auto& [index, connection] : live_) {
        if (index == from.index || !ready(index)) continue;
        // Type 2 goes to every other ready connection, type 1 only to the one whose identity
        // equals the packet key, and other types nowhere. The forwarded packet carries the
        // sender's identity in place of the key.
        const bool addressed = packet.type == 1 && connection->identity && *connection->identity == packet.key;
        if (packet.type == 2 || addressed) queuePacket(connection, packet.type, *from.identity, packet.payload);
    }
}

void TestServer::queuePacket(const std::shared_ptr<Connection>& connection, unsigned char type, const Key32& key,
                             const Bytes& payload) {
    queueWrite(connection, sealFrame(serializePacket(type, key, payload), connection->txKey, connection->tx));
}

void TestServer::queueGarbageFrame(const std::shared_ptr<Connection>& connection, std::uint32_t length) {
    queueWrite(connection, garbageFrame(*connection, length));
}

Bytes TestServer::garbageFrame(Connection& connection, std::uint32_t length) {
    Bytes frame;
    appendLengthWord(frame, length);
    Bytes body = randomBytes(length);
    frame.insert(frame.end(), body.begin(), body.end());
    connection.tx.advance();  // the client advances for every frame it reads in full
    return frame;
}

void TestServer::queueHalfFrameThenReset(const std::shared_ptr<Connection>& connection) {
    // Sends half of a sealed frame with a 200-byte payload, length word included, then a reset
    // instead of a close.
    Bytes frame = sealFrame(serializePacket(2, publicKey_, randomBytes(200)), connection->txKey, connection->tx);
    frame.resize(frame.size() / 2);
    queueWrite(connection, std::move(frame), After::reset);
}

void TestServer::queueWrite(const std::shared_ptr<Connection>& connection, Bytes bytes, After after,
                            std::function<void()> written) {
    if (!connection->socket.is_open()) return;
    connection->queue.push_back({std::move(bytes), after, std::move(written)});
    // A write is started only when none is under way, which keeps the queue's order on the wire.
    if (!connection->writing) writeNext(connection);
}

void TestServer::writeNext(const std::shared_ptr<Connection>& connection) {
    if (connection->queue.empty() || !connection->socket.is_open()) {
        connection->writing = false;
        return;
    }
    connection->writing = true;
    // The buffer points into the queue's front entry, which stays in place until this handler pops
    // it.
    boost::asio::async_write(connection->socket, boost::asio::buffer(connection->queue.front().bytes),
                             [this, connection](error_code ec, std::size_t) {
                                 if (connection->queue.empty()) {
                                     connection->writing = false;
                                     return;
                                 }
                                 const After after = connection->queue.front().after;
                                 const std::function<void()> written = std::move(connection->queue.front().written);
                                 connection->queue.pop_front();
                                 // A failed write drops everything still queued, with no callbacks
                                 // and no close actions.
                                 if (ec) {
                                     connection->queue.clear();
                                     connection->writing = false;
                                     return;
                                 }
                                 if (written) written();
                                 // The close comes after the callback, so a burst's written report
                                 // comes before its close; writeNext then finds the socket closed
                                 // and stops.
                                 if (after != After::nothing) closeSocket(*connection, after == After::reset);
                                 writeNext(connection);
                             });
}

void TestServer::closeSocket(Connection& connection, bool reset) {
    if (!connection.socket.is_open()) return;
    connection.closedByServer = true;
    error_code ignored;
    // linger on with a zero timeout makes close send a reset instead of a normal shutdown.
    if (reset) connection.socket.set_option(boost::asio::socket_base::linger(true, 0), ignored);
    connection.socket.close(ignored);
    // A write under way still owns the front buffer; its handler clears up.
    if (!connection.writing) connection.queue.clear();
}

}  // namespace chat_test
