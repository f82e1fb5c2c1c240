// Four 64-bit lanes per AVX2 register; built with -mavx2, run only when the
// CPU reports AVX2.
#include <immintrin.h>

#include "core/pow/kernel_table.h"
#include "core/pow/lane_kernel.h"

namespace {

struct Avx2Ops {
    using V = __m256i;
    static constexpr int lanes = 4;
    static V splat(uint64_t x) { return _mm256_set1_epi64x(static_cast<long long>(x)); }
    // Lane i holds base + i, for i from 0 to 3.
    static V iota(uint64_t base) { return _mm256_add_epi64(splat(base), _mm256_setr_epi64x(0, 1, 2, 3)); }
    static V add(V a, V b) { return _mm256_add_epi64(a, b); }
    static V addWord(V a, const uint64_t& word) { return add(a, splat(word)); }
    static V addVector(V a, const V& b) { return add(a, b); }
    static V xor_(V a, V b) { return _mm256_xor_si256(a, b); }
    template <int N>
    static V ror(V x) {
        // Byte-multiple rotations are byte shuffles within each 64-bit lane.
        if constexpr (N == 32) {
            // _MM_SHUFFLE(2, 3, 0, 1) swaps the two 32-bit halves of each 64-bit lane, which is a
            // rotation by 32.
            return _mm256_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1));
        } else if constexpr (N == 24) {
            // Output byte i of each lane takes input byte (i + 3) mod 8: a right rotation by 3
            // bytes. The byte shuffle works within each 128-bit half, so the pattern repeats with
            // indexes from 0 to 15.
            const V order = _mm256_setr_epi8(3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10,
                                             3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10);
            return _mm256_shuffle_epi8(x, order);
        } else if constexpr (N == 16) {
            // The same idea with a 2-byte shift, a rotation by 16.
            const V order = _mm256_setr_epi8(2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9,
                                             2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9);
            return _mm256_shuffle_epi8(x, order);
        } else if constexpr (N == 63) {
            // x + x is x shifted left by one; OR-ing in the old top bit turns that into a right
            // rotation by 63.
            return _mm256_or_si256(_mm256_add_epi64(x, x), _mm256_srli_epi64(x, 63));
        } else {
            return _mm256_or_si256(_mm256_srli_epi64(x, N), _mm256_slli_epi64(x, 64 - N));
        }
    }
    static uint32_t zeroLow24(V x) {
        const V low = _mm256_and_si256(x, splat(0xFFFFFF));
        // A lane whose low 24 bits are zero becomes all ones; read as doubles, movemask takes each
        // lane's sign bit, giving bits 0 to 3 in lane order.
        const V zero = _mm256_cmpeq_epi64(low, _mm256_setzero_si256());
        return static_cast<uint32_t>(_mm256_movemask_pd(_mm256_castsi256_pd(zero)));
    }
    static void store(V x, uint64_t* out) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), x); }
};

// Two interleaved groups measured fastest.
using Avx2 = LaneKernel<Avx2Ops, 2>;

}  // namespace

// With 4 lanes and 2 groups the batch is 8 counter words.
const KernelEntry avx2KernelEntry = {Avx2::search, Avx2::digests, Avx2::batch};
