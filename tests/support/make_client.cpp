/*
 * Builds a ClientImpl for tests: it generates a fresh key pair, sets the server address and key,
 * and sets short connect and reply timeouts. The array overload forwards to the pointer overload.
 */
#include "tests/support/make_client.h"

#include <cstring>

namespace test_support {

using namespace std::chrono_literals;

std::unique_ptr<ClientImpl> makeClient(const std::string& address, const unsigned char* serverKey,
                                       bool proofRequired) {
    auto client = std::make_unique<ClientImpl>();
    unsigned char publicKey[32], secretKey[64];
    client->genKeys(publicKey, secretKey);
    unsigned char key[32];
    std::memcpy(key, serverKey, sizeof key);
    client->setServer(address, key, proofRequired);
    // With these short timeouts, a connect that never completes or a reply that never comes fails
    // within seconds.
    client->connectTimeout = 5s;
    client->replyTimeout = 2s;
    return client;
}

std::unique_ptr<ClientImpl> makeClient(const std::string& address, const std::array<unsigned char, 32>& serverKey,
                                       bool proofRequired) {
    return makeClient(address, serverKey.data(), proofRequired);
}

}  // namespace test_support
