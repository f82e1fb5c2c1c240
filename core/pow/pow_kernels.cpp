/*
 * Picks a BLAKE2b proof-of-work kernel for the CPU and drives it over a record's 256-bit counter.
 * supportedKernelEntry maps each Kernel to its entry or null, and the other functions go through
 * it, so for an unsupported kernel they return false, 0 or null. findProofOfWorkWith prepares a
 * midstate for the counter's upper three words, sweeps the low word up to its maximum and then
 * carries into the upper words until a hit. kernelDigests computes the digests of a single batch.
 */
#include "core/pow/pow_kernels.h"

#include <cstdint>

#include "core/byte_order.h"
#include "core/pow/kernel_table.h"
#include "core/pow/midstate.h"

namespace {

// The counter is record bytes 64 to 95, four little-endian words, least significant first.
void loadCounter(const unsigned char* record, uint64_t counter[4]) {
    for (int i = 0; i < 4; ++i) counter[i] = loadLittleEndian64(record + powCounterOffset + 8 * i);
}

}  // namespace

const KernelEntry* supportedKernelEntry(Kernel kernel) {
    switch (kernel) {
    case Kernel::portable:
        return &portableKernelEntry;
#if defined(CHAT_POW_X86)
    // __builtin_cpu_supports also checks that the OS saves the wide registers.
    case Kernel::avx2:
        // Fills in the CPU data that __builtin_cpu_supports reads.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") ? &avx2KernelEntry : nullptr;
    case Kernel::avx512:
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") ? &avx512KernelEntry : nullptr;
#else
    case Kernel::avx2:
    case Kernel::avx512:
        return nullptr;
#endif
    }
    // Reached only for a value outside the enum's named cases.
    return nullptr;
}

const char* kernelName(Kernel kernel) {
    switch (kernel) {
    case Kernel::portable:
        return "portable";
    case Kernel::avx2:
        return "avx2";
    case Kernel::avx512:
        return "avx512";
    }
    return "unknown";
}

bool kernelSupported(Kernel kernel) {
    return supportedKernelEntry(kernel) != nullptr;
}

Kernel preferredKernel() {
    // Widest first: 8 lanes, then 4, then the portable kernel.
    if (kernelSupported(Kernel::avx512)) return Kernel::avx512;
    if (kernelSupported(Kernel::avx2)) return Kernel::avx2;
    return Kernel::portable;
}

std::size_t kernelBatch(Kernel kernel) {
    const KernelEntry* entry = supportedKernelEntry(kernel);
    return entry ? entry->batch : 0;
}

bool findProofOfWorkWith(Kernel kernel, unsigned char* record) {
    const KernelEntry* entry = supportedKernelEntry(kernel);
    if (!entry) return false;
    uint64_t counter[4];
    loadCounter(record, counter);
    Midstate ms;
    // Returns only on a hit; each pass covers every low word left for the current upper words.
    for (;;) {
        prepareMidstate(record, counter, ms);
        uint64_t found;
        // The first pass starts at the record's own low word, later passes at 0: counter[0] = 5
        // tries 5 through UINT64_MAX.
        if (entry->search(ms, counter[0], UINT64_MAX, &found)) {
            counter[0] = found;
            for (int i = 0; i < 4; ++i) storeLittleEndian64(record + powCounterOffset + 8 * i, counter[i]);
            return true;
        }
        // Carry into the upper words as a 256-bit increment does, wrapping
        // to zero past the top.
        counter[0] = 0;
        // Upper words {UINT64_MAX, 7, 0} become {0, 8, 0}; when all three are at their maximum,
        // all three wrap to zero.
        for (int i = 1; i < 4 && ++counter[i] == 0; ++i) {
        }
    }
}

bool kernelDigests(Kernel kernel, const unsigned char* record, unsigned char (*digests)[32]) {
    const KernelEntry* entry = supportedKernelEntry(kernel);
    if (!entry) return false;
    uint64_t counter[4];
    loadCounter(record, counter);
    // The batch must not cross into the next upper-word value, which the midstate does not cover:
    // with a batch of 8, a low word above UINT64_MAX - 7 is refused.
    if (counter[0] > UINT64_MAX - (entry->batch - 1)) return false;
    Midstate ms;
    prepareMidstate(record, counter, ms);
    uint64_t words[maxKernelBatch][4];
    entry->digests(ms, counter[0], words);
    // Lane i holds the digest for low word counter[0] + i, stored as 32 little-endian bytes;
    // digests needs room for entry->batch entries.
    for (unsigned lane = 0; lane < entry->batch; ++lane)
        for (int w = 0; w < 4; ++w) storeLittleEndian64(digests[lane] + 8 * w, words[lane][w]);
    return true;
}
