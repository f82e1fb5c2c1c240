/*
 * Checks the encrypt and decrypt wrappers against libsodium's XChaCha20-Poly1305 IETF
 * construction. A round trip must add exactly the 16-byte tag, and neither call may change its
 * arguments. Any change to the key, the nonce or the ciphertext must make decrypt return an empty
 * vector, and the output must equal a direct library call. The fixture gives every test the same
 * key and nonce, so sealing is deterministic and tests can compare ciphertexts byte for byte. One
 * test also pins the little-endian counter order that sodium_increment and loadLittleEndian64 must
 * share.
 */
#include "core/frame_crypto.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include <gtest/gtest.h>
#include <sodium.h>

#include "core/byte_order.h"

namespace {

using Bytes = std::vector<unsigned char>;

class FrameCrypto : public ::testing::Test {
protected:
    void SetUp() override {
        // sodium_init returns 1 when libsodium is already initialised and -1 on failure, so
        // accepting zero or more lets every test's SetUp call it again.
        ASSERT_GE(sodium_init(), 0);
        for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i + 1);
        nonce.fill(0);
    }
    std::array<unsigned char, 32> key;
    std::array<unsigned char, 24> nonce;
};

TEST_F(FrameCrypto, RoundTripAddsExactlyTheTag) {
    // Size zero checks an empty plaintext; size 37 must give a 53-byte ciphertext.
    for (std::size_t size : {0u, 1u, 37u, 1000u}) {
        SCOPED_TRACE(size);
        Bytes plain(size, 0x61);
        Bytes cipher = encrypt(plain, key.data(), nonce.data());
        ASSERT_EQ(cipher.size(), size + 16);
        EXPECT_EQ(decrypt(cipher, key.data(), nonce.data()), plain);
    }
}

TEST_F(FrameCrypto, NeitherFunctionChangesItsInputs) {
    Bytes plain{'h', 'e', 'l', 'l', 'o'};
    const Bytes plainBefore = plain;
    const auto keyBefore = key;
    const auto nonceBefore = nonce;
    Bytes first = encrypt(plain, key.data(), nonce.data());
    Bytes second = encrypt(plain, key.data(), nonce.data());
    EXPECT_EQ(first, second) << "the same nonce seals the same way: nothing advanced it";
    const Bytes cipherBefore = first;
    decrypt(first, key.data(), nonce.data());
    EXPECT_EQ(plain, plainBefore);
    EXPECT_EQ(first, cipherBefore);
    EXPECT_EQ(key, keyBefore);
    EXPECT_EQ(nonce, nonceBefore);
}

TEST_F(FrameCrypto, EveryKindOfTamperingGivesAnEmptyResult) {
    Bytes plain(40, 0x33);
    const Bytes cipher = encrypt(plain, key.data(), nonce.data());

    auto otherKey = key;
    otherKey[5] ^= 1;
    Bytes copy = cipher;
    EXPECT_TRUE(decrypt(copy, otherKey.data(), nonce.data()).empty()) << "wrong key";

    auto advanced = nonce;
    // sodium_increment adds one to the nonce read as a little-endian number, the same step the
    // counters take.
    sodium_increment(advanced.data(), advanced.size());
    EXPECT_TRUE(decrypt(copy, key.data(), advanced.data()).empty()) << "advanced nonce";

    // Each position is flipped in turn, the tag bytes at the end included, and each one must be
    // rejected.
    for (std::size_t i = 0; i < cipher.size(); ++i) {
        Bytes flipped = cipher;
        flipped[i] ^= 0x80;
        EXPECT_TRUE(decrypt(flipped, key.data(), nonce.data()).empty()) << "flipped byte " << i;
    }

    // A length change in either direction must also fail authentication.
    Bytes cut(cipher.begin(), cipher.end() - 1);
    EXPECT_TRUE(decrypt(cut, key.data(), nonce.data()).empty()) << "cut short";
    Bytes longer = cipher;
    longer.push_back(0);
    EXPECT_TRUE(decrypt(longer, key.data(), nonce.data()).empty()) << "byte added";
}

TEST_F(FrameCrypto, InputsTooShortForATagNeverOpen) {
    // Sizes 0 through 16 are all zero bytes; even size 16, long enough to hold a tag, must not
    // verify.
    for (std::size_t size = 0; size <= 16; ++size) {
        SCOPED_TRACE(size);
        Bytes input(size, 0);
        EXPECT_TRUE(decrypt(input, key.data(), nonce.data()).empty());
    }
    // A genuine 16-byte ciphertext (empty plaintext) looks the same as a failure.
    Bytes empty;
    Bytes tagOnly = encrypt(empty, key.data(), nonce.data());
    ASSERT_EQ(tagOnly.size(), 16u);
    EXPECT_TRUE(decrypt(tagOnly, key.data(), nonce.data()).empty());
}

// The counters advance with sodium_increment; the tests and the proof-of-work
// kernels read them back with loadLittleEndian64. Both must agree on the byte
// order, also where a carry crosses from one byte into the next.
TEST_F(FrameCrypto, CounterIsLittleEndianAcrossBytes) {
    struct Case {
        std::array<unsigned char, 9> before;  // low bytes of the counter; the rest are zero
        std::uint64_t valueAfter;             // loadLittleEndian64 after one increment
        std::array<unsigned char, 9> after;
    };
    // Traced: {FF, 00, FF} reads as 0xFF00FF; adding one carries out of byte 0 into byte 1, giving
    // bytes 00 01 FF and the value 0xFF0100.
    const Case cases[] = {
        {{0x00}, 0x1, {0x01}},
        {{0xFF}, 0x100, {0x00, 0x01}},
        {{0xFF, 0xFF}, 0x10000, {0x00, 0x00, 0x01}},
        {{0xFF, 0x00, 0xFF}, 0xFF0100, {0x00, 0x01, 0xFF}},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0x100000000, {0x00, 0x00, 0x00, 0x00, 0x01}},
        {{0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}, 0x0102030405060709,
         {0x09, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, 0x8000000000000000,
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}},
        // The carry leaves the low 64 bits: the reader sees zero, byte 8 holds it.
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0x01}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "after 0x" << std::hex << c.valueAfter);
        std::array<unsigned char, 24> counter{};
        // The case's bytes land at the start of a zero-initialised counter of nonce size, 24
        // bytes.
        std::copy(c.before.begin(), c.before.end(), counter.begin());
        // In the final case valueAfter is 0, and 0 - 1 wraps to 0xFFFFFFFFFFFFFFFF, which matches
        // eight FF bytes.
        EXPECT_EQ(loadLittleEndian64(counter.data()), c.valueAfter - 1) << "before the increment";
        sodium_increment(counter.data(), counter.size());
        std::array<unsigned char, 24> expected{};
        std::copy(c.after.begin(), c.after.end(), expected.begin());
        EXPECT_EQ(counter, expected);
        EXPECT_EQ(loadLittleEndian64(counter.data()), c.valueAfter);
    }
}

TEST_F(FrameCrypto, MatchesTheLibraryConstructionDirectly) {
    // Guards the argument order of the wrappers: nonce before key, no
    // associated data.
    Bytes plain{1, 2, 3, 4};
    nonce[0] = 7;
    Bytes expected(plain.size() + 16);
    unsigned long long length = 0;
    // The null pointers stand for the associated data and the unused nsec argument; length
    // receives the plaintext size plus 16.
    crypto_aead_xchacha20poly1305_ietf_encrypt(expected.data(), &length, plain.data(), plain.size(), nullptr, 0,
                                               nullptr, nonce.data(), key.data());
    EXPECT_EQ(encrypt(plain, key.data(), nonce.data()), expected);
}

}  // namespace
