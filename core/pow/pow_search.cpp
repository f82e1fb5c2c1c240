/*
 * Runs the proof-of-work search with the widest kernel this CPU supports.
 */
#include "core/pow/pow_search.h"

#include "core/pow/pow_kernels.h"

bool findProofOfWork(unsigned char* record) {
    return findProofOfWorkWith(preferredKernel(), record);
}
