// Fast proof-of-work search over a 101-byte Initial record.
#pragma once

// Sets bytes 64..95 of the record (a 256-bit little-endian counter) to the
// smallest value, counting up from the value they hold, whose unkeyed 32-byte
// BLAKE2b digest of all 101 bytes starts with three zero bytes. Runs on the
// calling thread with the widest kernel the CPU supports, allocating nothing.
// Returns false, leaving the record untouched, when no kernel can run; the
// portable one runs everywhere, so this build always returns true.
bool findProofOfWork(unsigned char* record);
