// Every lane of every kernel computes the full BLAKE2b-256 of its record.
#include <cstring>

#include "tests/pow/kernel_test_support.h"

namespace {

enum class Low { given, random, lastBatch };

struct CounterStart {
    const char* name;
    Low low;
    uint64_t lowValue;   // when Low::given
    bool randomHigh;     // words 1..3 random, else all set to high
    uint64_t high;
};

// The last batch below the wrap of the low word puts every lane's counter
// near 2^64; all-ones upper words check they never take a carry.
const CounterStart starts[] = {
    {"random", Low::random, 0, true, 0},
    {"zero", Low::given, 0, false, 0},
    {"upperOnes", Low::given, 7, false, UINT64_MAX},
    {"lastBatchBeforeWrap", Low::lastBatch, 0, true, 0},
    {"lastBatchUpperOnes", Low::lastBatch, 0, false, UINT64_MAX},
};

using DigestTest = EachKernel;

TEST_P(DigestTest, EveryLaneMatchesGenerichash) {
    const Kernel kernel = GetParam();
    const std::size_t batch = kernelBatch(kernel);
    ASSERT_GE(batch, 1u);
    ASSERT_LE(batch, maxKernelBatch);
    unsigned char seed[randombytes_SEEDBYTES] = {42};
    for (const CounterStart& start : starts) {
        for (int trial = 0; trial < 64; ++trial, ++seed[1]) {
            SCOPED_TRACE(std::string(start.name) + " trial " + std::to_string(trial));
            Record record;
            randombytes_buf_deterministic(record.data(), record.size(), seed);
            uint64_t low = start.lowValue;
            if (start.low == Low::random) {
                std::memcpy(&low, record.data() + counterOffset, 8);
                low >>= 8;  // leaves room for a batch below the wrap
            } else if (start.low == Low::lastBatch) {
                low = UINT64_MAX - (batch - 1);
            }
            for (int i = 0; i < 8; ++i) record[counterOffset + i] = static_cast<unsigned char>(low >> (8 * i));
            if (!start.randomHigh) {
                for (int i = 8; i < 32; ++i) record[counterOffset + i] = static_cast<unsigned char>(start.high >> (8 * (i % 8)));
            }

            unsigned char digests[maxKernelBatch][32];
            ASSERT_TRUE(kernelDigests(kernel, record.data(), digests));
            Record lane = record;
            for (std::size_t i = 0; i < batch; ++i) {
                unsigned char expected[32];
                crypto_generichash(expected, sizeof expected, lane.data(), lane.size(), nullptr, 0);
                ASSERT_EQ(0, std::memcmp(expected, digests[i], 32)) << "lane " << i;
                sodium_increment(lane.data() + counterOffset, 32);
            }
        }
    }
}

TEST_P(DigestTest, RefusesABatchThatWouldWrapTheLowWord) {
    const std::size_t batch = kernelBatch(GetParam());
    if (batch == 1) GTEST_SKIP() << "one lane never wraps";
    // One past the last batch that fits below 2^64.
    const uint64_t low = UINT64_MAX - (batch - 2);
    Record record{};
    for (int i = 0; i < 8; ++i) record[counterOffset + i] = static_cast<unsigned char>(low >> (8 * i));
    unsigned char digests[maxKernelBatch][32];
    EXPECT_FALSE(kernelDigests(GetParam(), record.data(), digests));
}

INSTANTIATE_TEST_SUITE_P(Kernels, DigestTest, testing::ValuesIn(allKernels), kernelParamName);

}  // namespace
