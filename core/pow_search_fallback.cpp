#include "core/pow_search.h"

// Placeholder until the multi-lane kernels land: the caller runs the plain
// search when this returns false.
bool findProofOfWork(unsigned char*) {
    return false;
}
