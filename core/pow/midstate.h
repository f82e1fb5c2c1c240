// What one compression of a 101-byte record shares across all counter values
// whose upper three counter words are the same.
#pragma once

#include <cstdint>

// The record is exactly one BLAKE2b block; the counter's low word is message
// word 8, its upper words are words 9..11.
inline constexpr unsigned powRecordSize = 101;
inline constexpr unsigned powCounterOffset = 64;
inline constexpr int powCounterWord = 8;

// Message words 13..15 lie wholly in the zero padding.
inline constexpr int powFirstZeroWord = 13;

struct Midstate {
    uint64_t h[8];   // chaining value: IV xor the parameter block (32-byte digest, no key)
    uint64_t m[16];  // message words; m[8] is the base value only, each lane sets its own
    // Working state after round 0 with the lane's word 8 left out: v[0], v[5],
    // v[10] and v[15] hold their values after the column step, every other
    // word its value at the end of the round.
    uint64_t v[16];
    uint64_t v0PlusV5;  // first addition of the one round-0 step that reads word 8
};

// counter: the four 64-bit words of the 256-bit counter, least significant
// first; only words 1..3 shape the midstate.
void prepareMidstate(const unsigned char* record, const uint64_t counter[4], Midstate& out);
