// An in-process stand-in for the chat server, for tests: it speaks the
// server side of the handshake and frames, relays packets between clients,
// misbehaves on request and records what it saw. It runs its own io_context
// on its own thread; every wait below is bounded by the caller's timeout.
//
// Connections are numbered from 0 in the order they were accepted.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "tests/server/fault.h"
#include "tests/server/hello_check.h"
#include "tests/server/wire.h"

namespace chat_test {

// What the fault modes that follow a correct reply send last, once the
// faulty bytes are out: a broadcast from the server's key with this payload.
inline const Bytes followUpPayload{'s', 't', 'i', 'l', 'l', ' ', 'i', 'n', ' ', 's', 't', 'e', 'p'};
// The payload of the frame that Fault::gluedFrame writes together with the reply.
inline const Bytes gluedPayload{'g', 'l', 'u', 'e', 'd'};

struct TrickleSettings {
    std::uint32_t lengthWord = 0xFFFFFFFFu;
    std::size_t totalBytes = 256 * 1024;  // sent after the length word, then the server closes
    std::size_t chunkBytes = 16 * 1024;
    std::chrono::milliseconds gap{5};
};

// Frames a burst writes before each of its payloads' frames: nothing a
// reader can show, to see that they hold back none of the lines among them.
struct BurstFiller {
    std::size_t before = 0;  // filler frames ahead of every payload's frame
    bool unopenable = false;  // random bytes that never open, instead of empty packets
};

// How long Fault::heldReply holds a reply that is never released.
inline constexpr std::chrono::seconds heldReplyBound{60};

struct ServerOptions {
    std::string address = "127.0.0.1";
    std::optional<Key32> secretKey;  // X25519; a fresh pair when absent
    Fault fault = Fault::none;       // for every connection
    HelloPolicy policy;
    bool relay = true;
    TrickleSettings trickle;  // for Fault::hugeLength
};

struct ReceivedFrame {
    std::uint32_t lengthWord = 0;
    std::uint64_t counter = 0;  // receive counter it was opened under
    bool opened = false;
    std::optional<ParsedPacket> packet;  // when it opened and parsed as a packet
};

struct ConnectionEnd {
    bool eof = false;       // the client ended its sending direction in order
    bool byServer = false;  // the server closed it (a fault, a refused hello)
    std::string error;
};

// Called on the server's io thread; they must not call back into the server.
struct ServerEvents {
    std::function<void(std::size_t connection, const HelloRecord&)> onHello;
    std::function<void(std::size_t connection, const Key32& sender, const ReceivedFrame&)> onFrame;
    std::function<void(std::size_t connection, const std::optional<Key32>& identity)> onClosed;
};

class TestServer {
public:
    static constexpr unsigned short port = 8081;
    using Timeout = std::chrono::milliseconds;

    // Binds before returning (throws boost::system::system_error on failure).
    explicit TestServer(ServerOptions options = {}, ServerEvents events = {});
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    void stop();  // idempotent; closes every connection and joins the thread

    const Key32& publicKey() const { return publicKey_; }
    const std::string& address() const { return options_.address; }

    bool waitConnections(std::size_t count, Timeout timeout);
    // The record is written once the hello was read and judged, or once the
    // connection ended before all 213 bytes came.
    std::optional<HelloRecord> waitHello(std::size_t connection, Timeout timeout);
    bool waitHandshake(std::size_t connection, Timeout timeout);  // reply queued, keys set
    std::optional<ReceivedFrame> waitFrame(std::size_t connection, std::size_t index, Timeout timeout);
    std::optional<ConnectionEnd> waitEnd(std::size_t connection, Timeout timeout);
    // After the client's end of stream: writes one byte at a time until a
    // write fails, which shows that the client has closed the socket too.
    bool waitPeerClosed(std::size_t connection, Timeout timeout);

    // Actions on one connection whose handshake is done; false otherwise.
    bool sendPacket(std::size_t connection, unsigned char type, const Key32& key, const Bytes& payload);
    bool sendRaw(std::size_t connection, const Bytes& bytes);
    // The frames of these broadcasts from `key`, sealed under the connection's
    // counter (which advances for each) for the caller to write as it likes.
    std::optional<Bytes> sealBroadcasts(std::size_t connection, const Key32& key, const std::vector<Bytes>& payloads);
    // Random bytes under a correct length word: never opens; advances the counter.
    bool sendGarbageFrame(std::size_t connection, std::uint32_t length);
    bool resetMidFrame(std::size_t connection);
    bool close(std::size_t connection);
    // Fault::heldReply: sends the replies held so far, and from now on every
    // reply at once. False when the io thread did not answer.
    bool releaseReplies();

    // To every connection whose handshake is done; returns how many. The
    // packet goes `copies` times, each copy a frame of its own.
    std::size_t broadcastPacket(const Key32& key, const Bytes& payload, std::size_t copies = 1);
    std::size_t broadcastRaw(const Bytes& bytes);
    // Every payload as a frame of its own, all of them in one write; written
    // runs on the io thread once that write to a connection has gone out.
    std::size_t broadcastBurst(const Key32& key, const std::vector<Bytes>& payloads,
                               std::function<void(std::size_t connection)> written, BurstFiller filler = {});

private:
    struct Connection;
    struct Record {
        std::optional<HelloRecord> hello;
        bool handshakeDone = false;
        std::vector<ReceivedFrame> frames;
        std::optional<ConnectionEnd> end;
        bool peerClosed = false;
    };
    enum class After { nothing, close, reset };

    boost::asio::awaitable<void> acceptLoop();
    boost::asio::awaitable<void> serve(std::shared_ptr<Connection> connection);
    HelloRecord judgeHello(Connection& connection, const Bytes& sealed, Key32& kxPublic);
    void reply(const std::shared_ptr<Connection>& connection, const HelloRecord& hello, const Key32& kxPublic);
    boost::asio::awaitable<boost::system::error_code> readFrames(std::shared_ptr<Connection> connection);
    boost::asio::awaitable<boost::system::error_code> drain(std::shared_ptr<Connection> connection);
    boost::asio::awaitable<void> trickle(std::shared_ptr<Connection> connection, TrickleSettings settings);
    boost::asio::awaitable<void> probe(std::shared_ptr<Connection> connection, Timeout timeout);
    boost::asio::awaitable<void> holdReply(std::shared_ptr<Connection> connection);

    void applyFollowUpFault(const std::shared_ptr<Connection>& connection, Fault fault);
    void relay(const Connection& from, const ParsedPacket& packet);
    void queueWrite(const std::shared_ptr<Connection>& connection, Bytes bytes, After after = After::nothing,
                    std::function<void()> written = {});
    void writeNext(const std::shared_ptr<Connection>& connection);
    void closeSocket(Connection& connection, bool reset);
    void queuePacket(const std::shared_ptr<Connection>& connection, unsigned char type, const Key32& key,
                     const Bytes& payload);
    // Random bytes under a correct length word: never opens; advances the counter.
    void queueGarbageFrame(const std::shared_ptr<Connection>& connection, std::uint32_t length);
    static Bytes garbageFrame(Connection& connection, std::uint32_t length);
    void queueHalfFrameThenReset(const std::shared_ptr<Connection>& connection);
    // Runs `action` on the io thread and waits (bounded) for its answer.
    bool onIo(std::function<bool()> action);
    std::shared_ptr<Connection> ready(std::size_t connection) const;  // io thread only
    template <class Predicate>
    bool waitUntil(Timeout timeout, Predicate predicate) const;
    // Waits until `field` finds a value in the connection's record.
    template <class Field>
    auto waitRecord(std::size_t connection, Timeout timeout, Field field) const;
    // Changes the connection's record under the lock and wakes the waits.
    template <class Change>
    void updateRecord(std::size_t connection, Change change);

    ServerOptions options_;
    ServerEvents events_;
    Key32 publicKey_{};
    Key32 secretKey_{};

    boost::asio::io_context ioContext_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::map<std::size_t, std::shared_ptr<Connection>> live_;  // io thread only
    std::size_t accepted_ = 0;                                 // io thread only
    bool repliesReleased_ = false;                             // io thread only

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::size_t, Record> records_;

    std::thread thread_;
};

}  // namespace chat_test
