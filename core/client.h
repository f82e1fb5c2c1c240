// The client core as the front ends see it: one abstract interface and a
// factory. Everything behind it lives in client_impl.h.
#pragma once

#include <memory>
#include <string>
#include <vector>

// What readBytes() hands out: the sender's key as the server named it and the
// payload. An empty payload means nothing was waiting, or the frame carried
// nothing usable; its key is then meaningless.
struct RecivedMessage {
    unsigned char key[32] = {};
    std::vector<unsigned char> payload;

    RecivedMessage() = default;
    RecivedMessage(RecivedMessage&& other) noexcept;
    RecivedMessage& operator=(RecivedMessage&& other) noexcept;
};

class Client {
public:
    // Result of connect(), carried as one byte. No code has the value 1.
    enum values : unsigned char {
        connected = 0,
        connectFailed = 2,
        handshakeRejected = 3,
    };

    virtual ~Client() {}
    virtual void setServer(std::string serverAddress, unsigned char* serverKey, bool proofRequired) = 0;
    virtual void setClient(unsigned char* publicKey, unsigned char* secretKey) = 0;
    virtual void genKeys(unsigned char* publicKeyOut, unsigned char* secretKeyOut) = 0;
    virtual values connect() = 0;
    virtual void sendBytesBroadcast(std::vector<unsigned char>& bytes) = 0;
    virtual void sendBytesDirect(std::vector<unsigned char>& bytes, unsigned char* key) = 0;
    virtual RecivedMessage readBytes() = 0;

    // Throws std::runtime_error("sodium init failed") when libsodium cannot start.
    static std::unique_ptr<Client> create();
};
