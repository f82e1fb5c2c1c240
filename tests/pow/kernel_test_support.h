// Shared by the proof-of-work tests: the kernels as test parameters and the
// reference search the kernels must agree with.
#pragma once

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "core/pow/pow_kernels.h"

using Record = std::array<unsigned char, 101>;
inline constexpr std::size_t counterOffset = 64;

// A record whose answer from zero is small, so searches from zero stay short.
inline constexpr const char* smallAnswerFromZero =
    "d55648f179c01a69ba2ffab32a7006fd465f626b22a79a5111260f19bec00d21d3c60f5e58308a2159474e89ea4c54cf577e7c223ed481c1"
    "64794f19cf99556c00000000000000000000000000000000000000000000000000000000000000000000000101";

inline Record fromHex(const char* hex) {
    Record record{};
    EXPECT_EQ(std::strlen(hex), 2 * record.size());
    for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<unsigned char>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
    return record;
}

inline void setCounter(Record& record, const uint64_t words[4]) {
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 8; ++i) record[counterOffset + 8 * w + i] = static_cast<unsigned char>(words[w] >> (8 * i));
}

inline std::string hexCounter(const Record& record) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 31; i >= 0; --i) {
        out += digits[record[counterOffset + i] >> 4];
        out += digits[record[counterOffset + i] & 15];
    }
    return out;
}

inline bool passes(const Record& record) {
    unsigned char digest[32];
    crypto_generichash(digest, sizeof digest, record.data(), record.size(), nullptr, 0);
    return digest[0] == 0 && digest[1] == 0 && digest[2] == 0;
}

// One hash and one 256-bit increment per try, from the counter the record holds.
inline Record referenceSearch(Record record) {
    while (!passes(record)) sodium_increment(record.data() + counterOffset, 32);
    return record;
}

// Found by GoogleTest through Kernel's (global) namespace.
inline void PrintTo(Kernel kernel, std::ostream* os) {
    *os << kernelName(kernel);
}

inline std::string kernelParamName(const testing::TestParamInfo<Kernel>& info) {
    return kernelName(info.param);
}

class EachKernel : public testing::TestWithParam<Kernel> {
protected:
    void SetUp() override {
        ASSERT_GE(sodium_init(), 0);
        if (!kernelSupported(GetParam())) GTEST_SKIP() << kernelName(GetParam()) << " not supported on this CPU/build";
    }
};
