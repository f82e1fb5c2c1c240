// decrypt on arbitrary bytes under a fixed key and nonce: never crashes,
// opens to exactly size - 16 bytes or to nothing, and touches none of its
// inputs. Whatever opens must seal back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/frame_crypto.h"
#include "fuzz_keys.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    unsigned char key[32];
    unsigned char nonce[24];
    std::memcpy(key, fuzzKeys::frameKey, sizeof key);
    std::memcpy(nonce, fuzzKeys::decryptNonce, sizeof nonce);
    std::vector<unsigned char> cipher(data, data + size);

    std::vector<unsigned char> plain = decrypt(cipher, key, nonce);

    check(std::memcmp(key, fuzzKeys::frameKey, sizeof key) == 0);
    check(std::memcmp(nonce, fuzzKeys::decryptNonce, sizeof nonce) == 0);
    check(cipher.size() == size && (size == 0 || std::memcmp(cipher.data(), data, size) == 0));
    if (plain.empty()) return 0;

    check(size >= 16 && plain.size() == size - 16);
    check(encrypt(plain, key, nonce) == cipher);
    return 0;
}
