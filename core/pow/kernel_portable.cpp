// Plain 64-bit integer lanes: every CPU, every build.
#include "core/pow/kernel_table.h"
#include "core/pow/lane_kernel.h"

namespace {

struct ScalarOps {
    using V = uint64_t;
    static constexpr int lanes = 1;
    static V splat(uint64_t x) { return x; }
    static V iota(uint64_t base) { return base; }
    static V add(V a, V b) { return a + b; }
    static V addWord(V a, const uint64_t& word) { return a + word; }
    static V addVector(V a, const V& b) { return a + b; }
    static V xor_(V a, V b) { return a ^ b; }
    template <int N>
    static V ror(V x) {
        return (x >> N) | (x << (64 - N));
    }
    static uint32_t zeroLow24(V x) { return (x & 0xFFFFFF) == 0; }
    static void store(V x, uint64_t* out) { out[0] = x; }
};

// One counter at a time: a second interleaved one measured slower, the
// general registers cannot hold two states.
using Portable = LaneKernel<ScalarOps, 1>;

}  // namespace

const KernelEntry portableKernelEntry = {Portable::search, Portable::digests, Portable::batch};
