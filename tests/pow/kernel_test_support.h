// Shared by the proof-of-work tests: the kernels as test parameters and the
// reference search the kernels must agree with.
#pragma once

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

#include "core/pow/pow_kernels.h"

using Record = std::array<unsigned char, 101>;
inline constexpr std::size_t counterOffset = 64;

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
