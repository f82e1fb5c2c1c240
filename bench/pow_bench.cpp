// Tries per second of the reference proof-of-work step (one
// crypto_generichash and one sodium_increment per try) and of each kernel
// this CPU supports, over the same records and counter ranges.
//
//   pow_bench [tries per record] [records]
#include <sodium.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/byte_order.h"
#include "core/pow/kernel_table.h"
#include "core/pow/midstate.h"
#include "core/pow/pow_kernels.h"

namespace {

using Clock = std::chrono::steady_clock;

// One measurement: the wall time over all records, and the count of tries whose digest begins with
// three zero bytes.
struct Run {
    double seconds;
    uint64_t hits;
};

// Takes the records by value, so the counters it advances are its own copy, and kernelRun later
// starts from the same values.
Run referenceRun(std::vector<std::vector<unsigned char>> records, uint64_t tries) {
    uint64_t hits = 0;
    const auto start = Clock::now();
    for (auto& record : records) {
        for (uint64_t i = 0; i < tries; ++i) {
            unsigned char digest[32];
            crypto_generichash(digest, sizeof digest, record.data(), record.size(), nullptr, 0);
            hits += digest[0] == 0 && digest[1] == 0 && digest[2] == 0;
            sodium_increment(record.data() + powCounterOffset, 32);
        }
    }
    return {std::chrono::duration<double>(Clock::now() - start).count(), hits};
}

// Searches only the counter's lowest little-endian 64-bit word, from its start value through start
// + tries − 1. That is the same range the reference walks.
Run kernelRun(const KernelEntry& entry, const std::vector<std::vector<unsigned char>>& records, uint64_t tries) {
    uint64_t hits = 0;
    const auto start = Clock::now();
    for (const auto& record : records) {
        uint64_t counter[4];
        for (int i = 0; i < 4; ++i) counter[i] = loadLittleEndian64(record.data() + powCounterOffset + 8 * i);
        Midstate ms;
        prepareMidstate(record.data(), counter, ms);
        // With 4194304 tries and a start of 10, last is 4194313.
        const uint64_t last = counter[0] + tries - 1;
        uint64_t next = counter[0];
        uint64_t found;
        while (next <= last && entry.search(ms, next, last, &found)) {
            ++hits;
            // Stops at last itself, because found + 1 would wrap to zero when last is the largest
            // 64-bit value, and the loop would never end.
            if (found == last) break;
            next = found + 1;
        }
    }
    return {std::chrono::duration<double>(Clock::now() - start).count(), hits};
}

}  // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0) return 1;
    // An argument that does not parse reads as 0 and is rejected below.
    const uint64_t tries = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : (1u << 22);
    const unsigned recordCount = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 4;
    if (tries == 0 || recordCount == 0) {
        std::fprintf(stderr, "usage: %s [tries per record] [records]\n", argv[0]);
        return 2;
    }

    // Fixed records, so runs compare; counters start low enough never to carry.
    std::vector<std::vector<unsigned char>> records(recordCount, std::vector<unsigned char>(powRecordSize));
    // Only seed[1] changes from record to record, so each record differs, yet every run gets the
    // same bytes.
    unsigned char seed[randombytes_SEEDBYTES] = {1};
    for (auto& record : records) {
        randombytes_buf_deterministic(record.data(), record.size(), seed);
        // Keeps the counter's low 4 bytes random and zeroes the other 28. Its lowest 64-bit word
        // then starts below 2^32, and the tries never carry out of it, so the kernel's one-word
        // counter tracks the reference's 32-byte one.
        std::memset(record.data() + powCounterOffset + 4, 0, 28);
        ++seed[1];
    }

    // With the defaults this is 4194304 × 4 = 16777216 tries per run.
    const double total = double(tries) * recordCount;
    const Run reference = referenceRun(records, tries);
    const double referenceRate = total / reference.seconds;
    std::printf("%-10s %12.0f tries/s  %6.2fx  hits %llu\n", "reference", referenceRate, 1.0,
                static_cast<unsigned long long>(reference.hits));

    int status = 0;
    for (Kernel kernel : allKernels) {
        const KernelEntry* entry = supportedKernelEntry(kernel);
        if (!entry) {
            std::printf("%-10s not supported here\n", kernelName(kernel));
            continue;
        }
        const Run run = kernelRun(*entry, records, tries);
        const double rate = total / run.seconds;
        std::printf("%-10s %12.0f tries/s  %6.2fx  hits %llu%s\n", kernelName(kernel), rate, rate / referenceRate,
                    static_cast<unsigned long long>(run.hits), run.hits == reference.hits ? "" : "  MISMATCH");
        // Any hit count that differs from the reference makes the exit status 1. Unsupported
        // kernels do not affect it.
        if (run.hits != reference.hits) status = 1;
    }
    return status;
}
