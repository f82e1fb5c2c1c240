// The entry points each instruction-set file exports.
#pragma once

#include <cstdint>

#include "core/pow/midstate.h"
#include "core/pow/pow_kernels.h"

struct KernelEntry {
    // Tries low counter words first..last inclusive (first <= last), in order.
    bool (*search)(const Midstate& ms, uint64_t first, uint64_t last, uint64_t* found);
    // Digest words 0..3 of batch consecutive low counter words from first.
    void (*digests)(const Midstate& ms, uint64_t first, uint64_t (*out)[4]);
    unsigned batch;
};

// The x86 ones exist only in x86-64 builds (CHAT_POW_X86).
extern const KernelEntry portableKernelEntry;
extern const KernelEntry avx2KernelEntry;
extern const KernelEntry avx512KernelEntry;

// The kernel's entry points when it is supported, else null.
const KernelEntry* supportedKernelEntry(Kernel kernel);
