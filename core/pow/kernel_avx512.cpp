// Eight 64-bit lanes per AVX-512 register; built with -mavx512f, run only
// when the CPU reports AVX-512F.
#include <immintrin.h>

#include "core/pow/kernel_table.h"
#include "core/pow/lane_kernel.h"

namespace {

struct Avx512Ops {
    using V = __m512i;
    static constexpr int lanes = 8;
    static V splat(uint64_t x) { return _mm512_set1_epi64(static_cast<long long>(x)); }
    static V iota(uint64_t base) {
        return _mm512_add_epi64(splat(base), _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7));
    }
    static V add(V a, V b) { return _mm512_add_epi64(a, b); }
    // Message words and counters are read from memory as instruction
    // operands (a word broadcast on the fly): the 32 registers then hold two
    // groups' working state without spilling it.
    static V addWord(V a, const uint64_t& word) {
        asm("vpaddq %1%{1to8%}, %0, %0" : "+v"(a) : "m"(word));
        return a;
    }
    static V addVector(V a, const V& b) {
        asm("vpaddq %1, %0, %0" : "+v"(a) : "m"(b));
        return a;
    }
    static V xor_(V a, V b) { return _mm512_xor_si512(a, b); }
    template <int N>
    static V ror(V x) {
        return _mm512_ror_epi64(x, N);
    }
    static uint32_t zeroLow24(V x) { return _mm512_testn_epi64_mask(x, splat(0xFFFFFF)); }
    static void store(V x, uint64_t* out) { _mm512_storeu_si512(out, x); }
};

// Two interleaved groups measured fastest: they fill the 32 registers.
using Avx512 = LaneKernel<Avx512Ops, 2>;

}  // namespace

const KernelEntry avx512KernelEntry = {Avx512::search, Avx512::digests, Avx512::batch};
