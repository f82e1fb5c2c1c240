// Packet parsing on arbitrary bytes: a parse keeps exactly the first 37 + L
// bytes or gives the empty packet, and serialising gives those bytes back.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/packet.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<unsigned char> input(data, data + size);
    const Packet packet(input);
    const std::vector<unsigned char> out = packet.serialize();

    const uint64_t promised = size > 36 ? 37 + uint64_t{readBigEndian32(data + 33)} : UINT64_MAX;
    if (promised > size) {
        FUZZ_CHECK(packet.type == 0);
        for (unsigned char b : packet.key) FUZZ_CHECK(b == 0);
        FUZZ_CHECK(packet.length == 0);
        FUZZ_CHECK(packet.payload.empty());
        FUZZ_CHECK(out == std::vector<unsigned char>(37, 0));
        return 0;
    }

    FUZZ_CHECK(out.size() == promised);
    FUZZ_CHECK(std::memcmp(out.data(), data, out.size()) == 0);
    FUZZ_CHECK(packet.payload.size() == promised - 37);

    // The building constructor from the parsed fields must produce the same wire form.
    const Packet rebuilt(packet.type, packet.key.data(), packet.payload);
    FUZZ_CHECK(rebuilt.length == packet.length);
    FUZZ_CHECK(rebuilt.serialize() == out);
    return 0;
}
