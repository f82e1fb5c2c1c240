// The fixed key material the fuzz targets and make_corpus.py agree on, so
// that the seed corpus holds frames that actually open.
#pragma once

namespace fuzzKeys {

// Key bytes 0x00, 0x01, ..., 0x1f.
inline constexpr unsigned char frameKey[32] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
    16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
};

// Nonce of the decrypt target: 24 bytes of 0xa5.
inline constexpr unsigned char decryptNonce[24] = {
    0xa5, 0xa5, 0xa5, 0xa5, 0xa5, 0xa5, 0xa5, 0xa5, 0xa5, 0xa5, 0xa5, 0xa5,
    0xa5, 0xa5, 0xa5, 0xa5, 0xa5, 0xa5, 0xa5, 0xa5, 0xa5, 0xa5, 0xa5, 0xa5,
};

}  // namespace fuzzKeys
