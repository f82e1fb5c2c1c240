// The record that identifies the client in the handshake, 101 bytes, packed.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct Initial {
    unsigned char publicKey[32];    // Ed25519 identity
    unsigned char kxPublicKey[32];  // X25519 key-exchange key of this client
    unsigned char powNonce[32];     // proof-of-work counter, 256-bit little-endian
    uint32_t fixedWord;             // always 1, big-endian
    unsigned char powFlag;          // 1 when powNonce carries a proof
};
#pragma pack(pop)

static_assert(sizeof(Initial) == 101, "Initial must be exactly 101 bytes on the wire");

constexpr std::size_t signedHelloSize = sizeof(Initial) + 64;
constexpr std::size_t sealedHelloSize = signedHelloSize + 48;
constexpr std::size_t serverReplySize = 76;
