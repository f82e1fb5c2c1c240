// A Client without a network: hands out queued messages from readBytes and
// records what the front end asks of it.
#pragma once

#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "core/client.h"

class FakeClient : public Client {
public:
    void setServer(std::string, unsigned char*, bool) override {}
    void setClient(unsigned char* publicKey, unsigned char* secretKey) override {
        identityPublicKey.assign(publicKey, publicKey + 32);
        identitySecretKey.assign(secretKey, secretKey + 64);
    }
    void genKeys(unsigned char* publicKeyOut, unsigned char* secretKeyOut) override {
        ++genKeysCalls;
        std::memset(publicKeyOut, 0x50, 32);
        std::memset(secretKeyOut, 0x5E, 64);
    }
    values connect() override {
        if (onConnect) onConnect();
        return connectResult;
    }
    void sendBytesBroadcast(std::vector<unsigned char>& bytes) override { broadcasts.push_back(bytes); }
    void sendBytesDirect(std::vector<unsigned char>&, unsigned char*) override {}

    RecivedMessage readBytes() override {
        const int call = ++readCalls;
        if (onRead) onRead(call);
        std::lock_guard<std::mutex> lock(mutex);
        RecivedMessage message;
        if (queue.empty()) return message;
        std::memcpy(message.key, queue.front().key, 32);
        message.payload = queue.front().payload;
        queue.pop_front();
        return message;
    }

    void push(const unsigned char (&key)[32], std::vector<unsigned char> payload) {
        std::lock_guard<std::mutex> lock(mutex);
        Queued queued;
        std::memcpy(queued.key, key, 32);
        queued.payload = std::move(payload);
        queue.push_back(std::move(queued));
    }

    std::atomic<int> readCalls{0};
    int genKeysCalls = 0;
    std::vector<std::vector<unsigned char>> broadcasts;  // from the main thread only
    // What setClient was handed, copied at the call.
    std::vector<unsigned char> identityPublicKey, identitySecretKey;
    values connectResult = connected;
    std::function<void()> onConnect;  // runs at the start of connect()
    // Runs on the reader thread at the start of each readBytes, with its 1-based number.
    std::function<void(int)> onRead;

private:
    struct Queued {
        unsigned char key[32];
        std::vector<unsigned char> payload;
    };
    std::mutex mutex;
    std::deque<Queued> queue;
};
