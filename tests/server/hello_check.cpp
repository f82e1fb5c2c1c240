/*
 * Opens a client's sealed hello with the server's key pair and splits the 101-byte signed record
 * into identity, key-exchange key, proof counter, a big-endian fixed word and a flag. The verdict
 * is a rejection string where the first failing check wins, in the order signature, fixed word,
 * flag, proof, smallest and required proof. The proof test hashes the record with
 * crypto_generichash and needs three leading zero bytes. The optional smallest check replays the
 * search from a zero counter.
 */
#include "tests/server/hello_check.h"

#include <cstring>

#include <sodium.h>

namespace chat_test {

bool proofHolds(const unsigned char* initial) {
    unsigned char digest[32];
    crypto_generichash(digest, sizeof digest, initial, initialSize, nullptr, 0);
    return digest[0] == 0 && digest[1] == 0 && digest[2] == 0;
}

namespace {

constexpr std::size_t powNonceOffset = 64;

// Returns no when the counter uses bytes past its low eight, or when some lower counter also
// passes, and yes when none does. For example, a counter of 5 tries 0 through 4, each a full hash.
Smallest scanSmallerCounters(const std::array<unsigned char, initialSize>& initial) {
    // Counters beyond 64 bits are never reached by a search from zero.
    for (std::size_t i = powNonceOffset + 8; i < powNonceOffset + 32; ++i)
        if (initial[i] != 0) return Smallest::no;
    std::uint64_t found = 0;
    // Reads the low eight counter bytes as a little-endian number, the same byte order in which
    // sodium_increment counts.
    for (int i = 7; i >= 0; --i) found = (found << 8) | initial[powNonceOffset + static_cast<std::size_t>(i)];

    std::array<unsigned char, initialSize> probe = initial;
    std::memset(probe.data() + powNonceOffset, 0, 32);
    for (std::uint64_t counter = 0; counter < found; ++counter) {
        if (proofHolds(probe.data())) return Smallest::no;
        sodium_increment(probe.data() + powNonceOffset, 32);
    }
    return Smallest::yes;
}

}  // namespace

HelloRecord checkHello(const unsigned char* sealed, const Key32& serverPublic, const Key32& serverSecret,
                       const HelloPolicy& policy) {
    HelloRecord record;
    record.bytesReceived = sealedHelloSize;
    unsigned char signedHello[signedHelloSize];
    if (crypto_box_seal_open(signedHello, sealed, sealedHelloSize, serverPublic.data(), serverSecret.data()) != 0) {
        record.rejection = "sealed hello did not open";
        return record;
    }
    record.opened = true;
    std::memcpy(record.initial.data(), signedHello, initialSize);
    std::memcpy(record.identity.data(), signedHello, 32);
    std::memcpy(record.kxPublicKey.data(), signedHello + 32, 32);
    std::memcpy(record.powNonce.data(), signedHello + powNonceOffset, 32);
    record.fixedWord = (std::uint32_t{signedHello[96]} << 24) | (std::uint32_t{signedHello[97]} << 16) |
                       (std::uint32_t{signedHello[98]} << 8) | std::uint32_t{signedHello[99]};
    record.powFlag = signedHello[100];
    record.signatureOk =
        crypto_sign_verify_detached(signedHello + initialSize, signedHello, initialSize, record.identity.data()) == 0;
    // Flag 0 leaves proof at none and smallest at unchecked, so neither can cause a rejection.
    if (record.powFlag == 1) {
        record.proof = proofHolds(signedHello) ? Proof::ok : Proof::bad;
        if (record.proof == Proof::ok && policy.checkSmallest) record.smallest = scanSmallerCounters(record.initial);
    }

    if (!record.signatureOk)
        record.rejection = "signature does not verify";
    else if (record.fixedWord != 1)
        record.rejection = "fixed word is not 1";
    else if (record.powFlag > 1)
        record.rejection = "proof-of-work flag is neither 0 nor 1";
    else if (record.proof == Proof::bad)
        record.rejection = "proof of work does not hold";
    else if (record.smallest == Smallest::no)
        record.rejection = "a smaller counter also passes";
    else if (policy.requireProof && record.powFlag != 1)
        record.rejection = "proof of work required";
    return record;
}

}  // namespace chat_test
