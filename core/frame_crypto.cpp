/*
 * Wraps libsodium's XChaCha20-Poly1305-IETF with no associated data. The raw calls report lengths
 * by reference. encrypt and decrypt size their output from the input and the 16-byte tag, then
 * shrink it to the length libsodium reports.
 */
#include "core/frame_crypto.h"

#include <sodium.h>

// Keeps the header's constant, which frame sizes depend on, equal to libsodium's tag size.
static_assert(frameTagSize == crypto_aead_xchacha20poly1305_ietf_ABYTES);

int crypto_chacha(unsigned char* cipher, unsigned long long& cipherLength, unsigned char* plain,
                  unsigned long long plainLength, unsigned char* nonce, unsigned char const* key) {
    return crypto_aead_xchacha20poly1305_ietf_encrypt(cipher, &cipherLength, plain, plainLength, nullptr, 0,
                                                      nullptr, nonce, key);
}

int crypto_chacha_open(unsigned char* plain, unsigned long long& plainLength, unsigned char const* cipher,
                       unsigned long long cipherLength, unsigned char const* nonce, unsigned char const* key) {
    return crypto_aead_xchacha20poly1305_ietf_decrypt(plain, &plainLength, nullptr, cipher, cipherLength, nullptr,
                                                      0, nonce, key);
}

std::vector<unsigned char> encrypt(std::vector<unsigned char>& plain, unsigned char* key, unsigned char* nonce) {
    // A 100-byte plaintext gets 116 bytes of room: the ciphertext plus the tag.
    std::vector<unsigned char> cipher(plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
    unsigned long long cipherLength = 0;
    if (crypto_chacha(cipher.data(), cipherLength, plain.data(), plain.size(), nonce, key) != 0) return {};
    cipher.resize(cipherLength);
    return cipher;
}

std::vector<unsigned char> decrypt(std::vector<unsigned char>& cipher, unsigned char* key, unsigned char* nonce) {
    return decrypt(cipher.data(), cipher.size(), key, nonce);
}

std::vector<unsigned char> decrypt(const unsigned char* cipher, std::size_t cipherSize, const unsigned char* key,
                                   const unsigned char* nonce) {
    // Input shorter than the tag is rejected before allocating; a 40-byte ciphertext opens into 24
    // bytes. An authentic 16-byte ciphertext also yields an empty vector, so emptiness alone does
    // not tell failure from an empty message.
    if (cipherSize < crypto_aead_xchacha20poly1305_ietf_ABYTES) return {};
    std::vector<unsigned char> plain(cipherSize - crypto_aead_xchacha20poly1305_ietf_ABYTES);
    unsigned long long plainLength = 0;
    // When the tag check fails, the buffer is dropped and the result is empty.
    if (crypto_chacha_open(plain.data(), plainLength, cipher, cipherSize, nonce, key) != 0) return {};
    plain.resize(plainLength);
    return plain;
}
