// What every fuzz target uses: a check that says which condition failed, and
// where, before it aborts (libFuzzer then keeps the input), and the readers
// of the wire's multi-byte fields, written from the format rather than taken
// from the code under test.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void fuzzCheckFailed(const char* condition, const char* file, int line,
                                         const char* note = nullptr) {
    std::fprintf(stderr, "%s:%d: check failed: %s%s%s%s\n", file, line, condition, note ? " (" : "",
                 note ? note : "", note ? ")" : "");
    std::abort();
}

// FUZZ_CHECK(condition) or FUZZ_CHECK(condition, note), note a C string.
#define FUZZ_CHECK(condition, ...) \
    ((condition) ? (void)0 : fuzzCheckFailed(#condition, __FILE__, __LINE__ __VA_OPT__(, ) __VA_ARGS__))

// The packet's length field and the frame's length word.
inline uint32_t readBigEndian32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// The low 64 bits of a little-endian nonce counter.
inline uint64_t readLittleEndian64(const uint8_t* p) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= uint64_t{p[i]} << (8 * i);
    return value;
}

inline void writeLittleEndian64(uint8_t* p, uint64_t value) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}
