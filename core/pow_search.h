// Fast proof-of-work search over a 101-byte Initial record.
#pragma once

// Sets bytes 64..95 of the record (a 256-bit little-endian counter) to the
// smallest value, counting up from the value they hold, whose unkeyed 32-byte
// BLAKE2b digest of all 101 bytes starts with three zero bytes. Returns false
// when no fast search is available, leaving the record untouched.
bool findProofOfWork(unsigned char* record);
