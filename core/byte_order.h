// Byte order: htonl/ntohl for the wire's 32-bit big-endian fields, on both
// platforms, and little-endian 64-bit words for the proof-of-work counter and
// BLAKE2b's message words.
#pragma once

#include <cstdint>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#endif

inline uint64_t loadLittleEndian64(const unsigned char* bytes) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

inline void storeLittleEndian64(unsigned char* bytes, uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}
