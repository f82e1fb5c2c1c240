// The one implementation of Client. Only the core's sources and its tests
// include this header; the front ends see client.h alone.
#pragma once

#include <chrono>
#include <mutex>
#include <queue>
#include <string>
#include <thread>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "core/client.h"
#include "core/frame_crypto.h"
#include "core/initial.h"
#include "core/packet.h"

class ClientImpl : public Client {
public:
    ClientImpl();
    ~ClientImpl() override;
    ClientImpl(const ClientImpl&) = delete;
    ClientImpl& operator=(const ClientImpl&) = delete;

    void setServer(std::string serverAddress, unsigned char* serverKey, bool proofRequired) override;
    void setClient(unsigned char* publicKey, unsigned char* secretKey) override;
    void genKeys(unsigned char* publicKeyOut, unsigned char* secretKeyOut) override;
    values connect() override;
    void sendBytesBroadcast(std::vector<unsigned char>& bytes) override;
    void sendBytesDirect(std::vector<unsigned char>& bytes, unsigned char* key) override;
    RecivedMessage readBytes() override;

    boost::asio::awaitable<values> connect_();
    boost::asio::awaitable<values> handshake_();
    boost::asio::awaitable<void> readHandler_();
    boost::asio::awaitable<void> writeHandler_();
    bool proofOfWortk(const Initial& initial);
    void mining_(Initial& initial);

    // A frame's length word counts the ciphertext: packet header, payload and tag.
    static constexpr std::size_t maxFramePayload = 0xFFFFFFFFull - Packet::headerSize - frameTagSize;

    // Who touches what:
    // - the io thread (the one thread that runs ioContext; every coroutine
    //   above runs there): tcpSocket, rxKey, txKey, rxNonce, txNonce and
    //   wakeTimer, so they need no lock;
    // - the caller, before connect(): the setters and genKeys write
    //   serverAddress, serverKey, proofRequired, publicKey and secretKey,
    //   which the io thread then only reads (connect() hands over by
    //   co_spawn), as it does the bounds and flags below; kxPublicKey and
    //   kxSecretKey are made by the constructor;
    // - the senders, on any thread: read publicKey, push to outQueue under
    //   outMutex and wake the write loop by posting to ioContext;
    // - the reader: readBytes pops inQueue under inMutex;
    // - outMutex and inMutex guard the two queues alone; the write loop and
    //   the read loop take the other end of each queue under them;
    // - the constructor and the destructor: workGuard and ioThread.
    // The members are public because the core's tests reach them directly
    // (to preset counters, inspect the queues, drive one loop alone); only
    // the core and its tests see this header.
    boost::asio::io_context ioContext;
    std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> workGuard;
    std::thread ioThread;
    boost::asio::ip::tcp::socket tcpSocket;
    bool proofRequired = true;
    unsigned char kxPublicKey[32];
    unsigned char kxSecretKey[32];
    unsigned char publicKey[32];
    unsigned char secretKey[64];
    unsigned char rxKey[32];
    unsigned char txKey[32];
    unsigned char serverKey[32];
    unsigned char rxNonce[24];
    unsigned char txNonce[24];
    std::string serverAddress;
    std::queue<Message> outQueue;
    std::mutex outMutex;
    std::queue<Message> inQueue;
    std::mutex inMutex;
    boost::asio::basic_waitable_timer<std::chrono::steady_clock> wakeTimer;

    // Bounds on one connection attempt; tests shorten them.
    std::chrono::steady_clock::duration connectTimeout = std::chrono::seconds(30);
    std::chrono::steady_clock::duration replyTimeout = std::chrono::seconds(30);
    // connect() is accepted once, and only after setServer and setClient.
    bool serverSet = false;
    bool identitySet = false;
    bool connectCalled = false;

private:
    void queueMessage(Message message);
};
