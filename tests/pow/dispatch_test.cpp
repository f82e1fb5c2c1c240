// Which kernel runs, and what happens when the one asked for cannot.
#include <cstring>

#include "core/client_impl.h"
#include "core/pow/pow_search.h"
#include "tests/pow/kernel_test_support.h"

namespace {

// Parses the fixture afresh on each call, so a record a search changed can be compared with an
// untouched copy.
Record smallAnswer() {
    return fromHex(smallAnswerFromZero);
}

TEST(KernelDispatch, PreferredKernelIsSupported) {
    // The portable kernel needs no CPU feature, and whichever kernel is preferred must be runnable
    // too.
    EXPECT_TRUE(kernelSupported(Kernel::portable));
    EXPECT_TRUE(kernelSupported(preferredKernel()));
    // Never a narrower kernel than the CPU allows.
    for (Kernel kernel : allKernels) {
        if (kernelSupported(kernel)) {
            // The preferred kernel's batch must be at least that of each kernel the CPU can run.
            EXPECT_GE(kernelBatch(preferredKernel()), kernelBatch(kernel)) << kernelName(kernel);
        }
    }
}

#if defined(__x86_64__) || defined(_M_X64)
TEST(KernelDispatch, X86KernelsAreBuiltAndFollowTheCpu) {
    // Sets up the CPU data that __builtin_cpu_supports reads.
    __builtin_cpu_init();
    EXPECT_EQ(kernelSupported(Kernel::avx2), bool(__builtin_cpu_supports("avx2")));
    EXPECT_EQ(kernelSupported(Kernel::avx512), bool(__builtin_cpu_supports("avx512f")));
}
#endif

TEST(KernelDispatch, UnsupportedKernelLeavesTheRecordAlone) {
    // Besides the listed kernels this CPU cannot run, an arbitrary cast value 99 is tried.
    std::vector<Kernel> unsupported = {static_cast<Kernel>(99)};
    for (Kernel kernel : allKernels)
        if (!kernelSupported(kernel)) unsupported.push_back(kernel);
    for (Kernel kernel : unsupported) {
        SCOPED_TRACE(kernelName(kernel));
        EXPECT_FALSE(kernelSupported(kernel));
        // A batch of zero marks a kernel that cannot run.
        EXPECT_EQ(0u, kernelBatch(kernel));
        Record record = smallAnswer();
        EXPECT_FALSE(findProofOfWorkWith(kernel, record.data()));
        // A refused search must not touch the counter or any other byte.
        EXPECT_EQ(smallAnswer(), record);
        // Sized for the largest batch any kernel writes.
        unsigned char digests[maxKernelBatch][32];
        EXPECT_FALSE(kernelDigests(kernel, record.data(), digests));
    }
}

TEST(KernelDispatch, FindProofOfWorkMatchesTheReference) {
    // A negative result means libsodium could not start, and the reference search needs it.
    ASSERT_GE(sodium_init(), 0);
    Record record = smallAnswer();
    ASSERT_TRUE(findProofOfWork(record.data()));
    const Record expected = referenceSearch(smallAnswer());
    EXPECT_EQ(0, std::memcmp(expected.data(), record.data(), record.size()));
}

TEST(KernelDispatch, MiningFindsTheReferenceAnswerFromZero) {
    ASSERT_GE(sodium_init(), 0);
    ClientImpl client;
    Initial initial;
    std::memcpy(&initial, smallAnswer().data(), sizeof initial);
    // The 0xAB filler must be gone afterwards, because the result has to equal the reference
    // search from the fixture's own start.
    std::memset(initial.powNonce, 0xAB, sizeof initial.powNonce);  // mining starts over from zero
    client.mining_(initial);
    const Record expected = referenceSearch(smallAnswer());
    EXPECT_EQ(0, std::memcmp(expected.data(), &initial, sizeof initial));
}

}  // namespace
