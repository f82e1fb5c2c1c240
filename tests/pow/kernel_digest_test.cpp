// Every lane of every kernel computes the full BLAKE2b-256 of its record.
#include <cstring>

#include "tests/pow/kernel_test_support.h"

namespace {

struct CounterStart {
    const char* name;
    uint64_t low;   // counter word 0 (bytes 64..71)
    uint64_t high;  // written to words 1..3; random when randomHigh
    bool randomHigh;
};

// Random records keep the counter bytes they were dealt except where a case
// pins them: large low words, all-ones upper words, the last batch before
// the low word wraps.
const CounterStart starts[] = {
    {"random", 0, 0, true},
    {"zero", 0, 0, false},
    {"upperOnes", 7, UINT64_MAX, false},
    {"lastFullBatch", UINT64_MAX - (maxKernelBatch - 1), 0, false},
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
            uint64_t low = start.low;
            if (start.randomHigh) {
                std::memcpy(&low, record.data() + counterOffset, 8);
                low >>= 8;  // leave room for a batch below the wrap
            }
            for (int i = 0; i < 8; ++i) record[counterOffset + i] = static_cast<unsigned char>(low >> (8 * i));
            if (!start.randomHigh)
                for (int i = 8; i < 32; ++i) record[counterOffset + i] = static_cast<unsigned char>(start.high >> (8 * (i % 8)));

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
    const Kernel kernel = GetParam();
    Record record{};
    for (int i = 0; i < 8; ++i) record[counterOffset + i] = 0xFF;
    unsigned char digests[maxKernelBatch][32];
    // A one-lane kernel has nothing to wrap.
    EXPECT_EQ(kernelBatch(kernel) == 1, kernelDigests(kernel, record.data(), digests));
}

INSTANTIATE_TEST_SUITE_P(Kernels, DigestTest, testing::ValuesIn(allKernels), kernelParamName);

}  // namespace
