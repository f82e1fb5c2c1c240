// Opening and judging a client's 213-byte sealed hello.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "tests/server/wire.h"

namespace chat_test {

constexpr std::size_t initialSize = 101;
constexpr std::size_t signedHelloSize = initialSize + 64;
constexpr std::size_t sealedHelloSize = signedHelloSize + 48;
constexpr std::size_t replySize = 76;

enum class Proof { none, ok, bad };
enum class Smallest { unchecked, yes, no };

struct HelloRecord {
    std::size_t bytesReceived = 0;  // fewer than 213 when the connection ended first
    bool opened = false;            // the sealed box opened with the server's key pair
    std::array<unsigned char, initialSize> initial{};
    Key32 identity{};
    Key32 kxPublicKey{};
    Key32 powNonce{};
    std::uint32_t fixedWord = 0;  // as read big-endian
    unsigned char powFlag = 0;
    bool signatureOk = false;
    Proof proof = Proof::none;  // judged only when powFlag is 1
    Smallest smallest = Smallest::unchecked;
    std::string rejection;  // why the hello was refused; empty when accepted

    bool accepted() const { return rejection.empty(); }
};

struct HelloPolicy {
    bool checkSmallest = false;  // scans every smaller counter: seconds of work
    bool requireProof = false;
};

bool proofHolds(const unsigned char* initial);

HelloRecord checkHello(const unsigned char* sealed, const Key32& serverPublic, const Key32& serverSecret,
                       const HelloPolicy& policy);

}  // namespace chat_test
