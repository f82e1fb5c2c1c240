// The proof-of-work kernels behind findProofOfWork, for tests and the
// benchmark: pick one explicitly, or look at the digests it computes.
#pragma once

#include <cstddef>

enum class Kernel { portable, avx2, avx512 };

inline constexpr Kernel allKernels[] = {Kernel::portable, Kernel::avx2, Kernel::avx512};

const char* kernelName(Kernel kernel);

// Built into this binary and usable on this CPU.
bool kernelSupported(Kernel kernel);

// The one findProofOfWork uses: the widest supported.
Kernel preferredKernel();

// findProofOfWork with the given kernel; false, record untouched, when the
// kernel is not supported.
bool findProofOfWorkWith(Kernel kernel, unsigned char* record);

// Counter values one call of the kernel tries together.
inline constexpr std::size_t maxKernelBatch = 32;
std::size_t kernelBatch(Kernel kernel);

// The 32-byte digests of the record with its counter plus 0, 1, ...,
// kernelBatch(kernel) - 1, computed by the kernel's lanes. False when the
// kernel is not supported or the low 64 bits of the counter would wrap within
// the batch (the lanes carry nothing into the upper words).
bool kernelDigests(Kernel kernel, const unsigned char* record, unsigned char (*digests)[32]);
