#include "core/pow/midstate.h"

#include <cstring>

#include "core/byte_order.h"
#include "core/pow/blake2b_constants.h"

namespace {

uint64_t rotr(uint64_t x, int n) {
    return (x >> n) | (x << (64 - n));
}

void mix(uint64_t* v, int a, int b, int c, int d, uint64_t x, uint64_t y) {
    v[a] = v[a] + v[b] + x;
    v[d] = rotr(v[d] ^ v[a], 32);
    v[c] = v[c] + v[d];
    v[b] = rotr(v[b] ^ v[c], 24);
    v[a] = v[a] + v[b] + y;
    v[d] = rotr(v[d] ^ v[a], 16);
    v[c] = v[c] + v[d];
    v[b] = rotr(v[b] ^ v[c], 63);
}

}  // namespace

void prepareMidstate(const unsigned char* record, const uint64_t counter[4], Midstate& out) {
    unsigned char block[128] = {};
    std::memcpy(block, record, powRecordSize);
    for (int i = 0; i < 16; ++i) out.m[i] = loadLittleEndian64(block + 8 * i);
    for (int i = 0; i < 4; ++i) out.m[powCounterWord + i] = counter[i];

    for (int i = 0; i < 8; ++i) out.h[i] = blake2bIv[i];
    out.h[0] ^= 0x01010000ull | 32;  // fanout 1, depth 1, no key, 32-byte digest

    uint64_t* v = out.v;
    for (int i = 0; i < 8; ++i) {
        v[i] = out.h[i];
        v[i + 8] = blake2bIv[i];
    }
    v[12] ^= powRecordSize;  // byte count of the only block
    v[14] = ~v[14];          // final block

    // Round 0 reads the words in order: the columns take words 0..7, and of
    // the diagonals only the first one reads word 8.
    const uint64_t* m = out.m;
    mix(v, 0, 4, 8, 12, m[0], m[1]);
    mix(v, 1, 5, 9, 13, m[2], m[3]);
    mix(v, 2, 6, 10, 14, m[4], m[5]);
    mix(v, 3, 7, 11, 15, m[6], m[7]);
    mix(v, 1, 6, 11, 12, m[10], m[11]);
    mix(v, 2, 7, 8, 13, m[12], m[13]);
    mix(v, 3, 4, 9, 14, m[14], m[15]);
    out.v0PlusV5 = v[0] + v[5];
}
