// The record that identifies the client in the handshake, 101 bytes, packed.
#pragma once

#include <cstddef>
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

// The handshake's record sizes, fixed by the wire protocol. This header stays
// free of sodium.h; handshake.cpp ties each size to libsodium's constant.
constexpr std::size_t helloSignatureSize = 64;  // crypto_sign_BYTES
constexpr std::size_t sealOverhead = 48;        // crypto_box_SEALBYTES
constexpr std::size_t replyNonceSize = 24;      // crypto_box_NONCEBYTES
constexpr std::size_t replyTagSize = 16;        // crypto_box_MACBYTES
// The server's X25519 key-exchange key (crypto_kx_PUBLICKEYBYTES), then 4
// bytes the client ignores.
constexpr std::size_t replyPlainSize = 36;

constexpr std::size_t signedHelloSize = sizeof(Initial) + helloSignatureSize;
constexpr std::size_t sealedHelloSize = signedHelloSize + sealOverhead;
constexpr std::size_t serverReplySize = replyNonceSize + replyTagSize + replyPlainSize;
static_assert(sealedHelloSize == 213 && serverReplySize == 76, "the handshake's two records on the wire");
