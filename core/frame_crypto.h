// Sealing and opening frames: XChaCha20-Poly1305-IETF, no associated data.
// None of these functions advances the nonce; that is always the caller's step.
#pragma once

#include <cstddef>
#include <vector>

// What sealing adds to a frame's plaintext: the Poly1305 tag
// (crypto_aead_xchacha20poly1305_ietf_ABYTES; frame_crypto.cpp checks that
// the two agree).
constexpr std::size_t frameTagSize = 16;

int crypto_chacha(unsigned char* cipher, unsigned long long& cipherLength, unsigned char* plain,
                  unsigned long long plainLength, unsigned char* nonce, unsigned char const* key);
int crypto_chacha_open(unsigned char* plain, unsigned long long& plainLength, unsigned char const* cipher,
                       unsigned long long cipherLength, unsigned char const* nonce, unsigned char const* key);

// Both return an empty vector on failure and never throw for bad input.
std::vector<unsigned char> encrypt(std::vector<unsigned char>& plain, unsigned char* key, unsigned char* nonce);
std::vector<unsigned char> decrypt(std::vector<unsigned char>& cipher, unsigned char* key, unsigned char* nonce);
// The same for a ciphertext that sits inside a larger buffer.
std::vector<unsigned char> decrypt(const unsigned char* cipher, std::size_t cipherSize, const unsigned char* key,
                                   const unsigned char* nonce);
