// decrypt on arbitrary bytes under a fixed key and nonce: never crashes,
// opens to exactly size - 16 bytes or to nothing, and touches none of its
// inputs. Whatever opens must seal back to the same bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/frame_crypto.h"
#include "fuzz_keys.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    unsigned char key[32];
    unsigned char nonce[24];
    std::memcpy(key, fuzzKeys::frameKey, sizeof key);
    std::memcpy(nonce, fuzzKeys::decryptNonce, sizeof nonce);
    std::vector<unsigned char> cipher(data, data + size);

    std::vector<unsigned char> plain = decrypt(cipher, key, nonce);

    FUZZ_CHECK(std::memcmp(key, fuzzKeys::frameKey, sizeof key) == 0);
    FUZZ_CHECK(std::memcmp(nonce, fuzzKeys::decryptNonce, sizeof nonce) == 0);
    FUZZ_CHECK(cipher.size() == size && (size == 0 || std::memcmp(cipher.data(), data, size) == 0));
    if (plain.empty()) return 0;

    FUZZ_CHECK(size >= 16 && plain.size() == size - 16);
    FUZZ_CHECK(encrypt(plain, key, nonce) == cipher);
    return 0;
}
