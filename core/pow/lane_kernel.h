// The BLAKE2b compression of the record for a batch of consecutive counter
// values, written once over a lane type. Each instruction set instantiates it
// in its own source file with its own target flags; the lane types live in
// anonymous namespaces there, so no instantiation is ever shared between
// those files (the linker could otherwise keep, say, the AVX-512 copy for
// every caller). For the same reason this header pulls in no library code.
#pragma once

#include <cstdint>

#include "core/pow/blake2b_constants.h"
#include "core/pow/midstate.h"

// Ops supplies: V (one register of lanes), lanes, splat, iota (base + lane
// index), add, addWord (a word added to every lane), addVector (a vector
// kept in memory added), xor_, ror<n>, zeroLow24 (bit per lane whose low 24
// bits are zero), store. Groups independent batches run interleaved for more
// instruction-level parallelism. Every loop over groups, lanes or words is
// unrolled so the state stays in registers (-O2 would keep it in memory).
template <class Ops, int Groups>
struct LaneKernel {
    using V = typename Ops::V;
    static constexpr int lanes = Ops::lanes;
    static constexpr uint64_t batch = uint64_t(lanes) * Groups;
    static_assert(batch <= 32, "hit masks are 32 bits wide");

    using State = V[Groups][16];

    struct Message {
        const uint64_t* words;  // the midstate's message words
        V counter[Groups];
    };

    static Message message(const Midstate& ms, uint64_t first) {
        Message m;
        m.words = ms.m;
        setCounter(m, first);
        return m;
    }

    static inline __attribute__((always_inline)) void setCounter(Message& m, uint64_t first) {
        #pragma GCC unroll 32
        for (int k = 0; k < Groups; ++k) m.counter[k] = Ops::iota(first + uint64_t(k) * lanes);
    }

    template <int X>
    static inline __attribute__((always_inline)) V withWord(V a, const Message& m, int k) {
        if constexpr (X == powCounterWord) return Ops::addVector(a, m.counter[k]);
        else if constexpr (X < powFirstZeroWord) return Ops::addWord(a, m.words[X]);
        else return a;
    }

    template <int X, int Y>
    static inline __attribute__((always_inline)) void mix(State& v, int a, int b, int c, int d, const Message& m) {
        #pragma GCC unroll 32
        for (int k = 0; k < Groups; ++k) {
            V* s = v[k];
            // The message word goes in first: it does not wait on b.
            s[a] = Ops::add(withWord<X>(s[a], m, k), s[b]);
            s[d] = Ops::template ror<32>(Ops::xor_(s[d], s[a]));
            s[c] = Ops::add(s[c], s[d]);
            s[b] = Ops::template ror<24>(Ops::xor_(s[b], s[c]));
            s[a] = Ops::add(withWord<Y>(s[a], m, k), s[b]);
            s[d] = Ops::template ror<16>(Ops::xor_(s[d], s[a]));
            s[c] = Ops::add(s[c], s[d]);
            s[b] = Ops::template ror<63>(Ops::xor_(s[b], s[c]));
        }
    }

    template <int R>
    static inline __attribute__((always_inline)) void round(State& v, const Message& m) {
        constexpr const uint8_t* s = blake2bSigma[R % 10];
        mix<s[0], s[1]>(v, 0, 4, 8, 12, m);
        mix<s[2], s[3]>(v, 1, 5, 9, 13, m);
        mix<s[4], s[5]>(v, 2, 6, 10, 14, m);
        mix<s[6], s[7]>(v, 3, 7, 11, 15, m);
        mix<s[8], s[9]>(v, 0, 5, 10, 15, m);
        mix<s[10], s[11]>(v, 1, 6, 11, 12, m);
        mix<s[12], s[13]>(v, 2, 7, 8, 13, m);
        mix<s[14], s[15]>(v, 3, 4, 9, 14, m);
    }

    template <int... R>
    static inline __attribute__((always_inline)) void laterRounds(State& v, const Message& m) {
        (round<R>(v, m), ...);
    }

    // Finishes round 0 (its one counter-dependent step) and runs rounds 1..11.
    static inline __attribute__((always_inline)) void compress(const Midstate& ms, const Message& m, State& v) {
        #pragma GCC unroll 32
        for (int k = 0; k < Groups; ++k) {
            V* s = v[k];
            #pragma GCC unroll 32
            for (int i = 0; i < 16; ++i) s[i] = Ops::splat(ms.v[i]);
            V a = Ops::addWord(m.counter[k], ms.v0PlusV5);
            V d = Ops::template ror<32>(Ops::xor_(s[15], a));
            V c = Ops::add(s[10], d);
            V b = Ops::template ror<24>(Ops::xor_(s[5], c));
            a = Ops::add(withWord<9>(a, m, k), b);
            d = Ops::template ror<16>(Ops::xor_(d, a));
            c = Ops::add(c, d);
            b = Ops::template ror<63>(Ops::xor_(b, c));
            s[0] = a;
            s[5] = b;
            s[10] = c;
            s[15] = d;
        }
        laterRounds<1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11>(v, m);
        static_assert(blake2bRounds == 12);
    }

    // Lane hits in counter order: bit g * lanes + i stands for first + g * lanes + i.
    static inline __attribute__((always_inline)) uint32_t hits(const Midstate& ms, const Message& m) {
        State v;
        compress(ms, m, v);
        const V h0 = Ops::splat(ms.h[0]);
        uint32_t mask = 0;
        #pragma GCC unroll 32
        for (int k = 0; k < Groups; ++k)
            mask |= Ops::zeroLow24(Ops::xor_(h0, Ops::xor_(v[k][0], v[k][8]))) << (k * lanes);
        return mask;
    }

    // Tries first..last (inclusive, with no wrap in between) as the low
    // counter word, in order; on a hit stores the counter word in found.
    static bool search(const Midstate& ms, uint64_t first, uint64_t last, uint64_t* found) {
        Message m = message(ms, first);
        for (uint64_t x = first;; x += batch) {
            uint32_t mask = hits(ms, m);
            const uint64_t left = last - x;
            // The lanes past last may have wrapped round to small words.
            if (left < batch - 1) mask &= (uint32_t(2) << left) - 1;
            if (mask != 0) {
                *found = x + uint64_t(__builtin_ctz(mask));
                return true;
            }
            if (left < batch) return false;
            setCounter(m, x + batch);
        }
    }

    // The first four digest words of every lane, for counter words first,
    // first + 1, ... (modulo 2^64).
    static void digests(const Midstate& ms, uint64_t first, uint64_t (*out)[4]) {
        const Message m = message(ms, first);
        State v;
        compress(ms, m, v);
        #pragma GCC unroll 32
        for (int k = 0; k < Groups; ++k) {
            #pragma GCC unroll 32
            for (int w = 0; w < 4; ++w) {
                uint64_t lane[lanes];
                Ops::store(Ops::xor_(Ops::splat(ms.h[w]), Ops::xor_(v[k][w], v[k][w + 8])), lane);
                #pragma GCC unroll 32
                for (int i = 0; i < lanes; ++i) out[k * lanes + i][w] = lane[i];
            }
        }
    }
};
