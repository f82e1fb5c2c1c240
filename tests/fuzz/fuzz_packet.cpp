// Packet parsing on arbitrary bytes: a parse keeps exactly the first 37 + L
// bytes or gives the empty packet, and serialising gives those bytes back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/packet.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

uint32_t bigEndian32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<unsigned char> input(data, data + size);
    const Packet packet(input);
    const std::vector<unsigned char> out = packet.serialize();

    const uint64_t promised = size > 36 ? 37 + uint64_t{bigEndian32(data + 33)} : UINT64_MAX;
    if (promised > size) {
        check(packet.type == 0);
        for (unsigned char b : packet.key) check(b == 0);
        check(packet.length == 0);
        check(packet.payload.empty());
        check(out == std::vector<unsigned char>(37, 0));
        return 0;
    }

    check(out.size() == promised);
    check(std::memcmp(out.data(), data, out.size()) == 0);
    check(packet.payload.size() == promised - 37);

    // The building constructor from the parsed fields must produce the same wire form.
    const Packet rebuilt(packet.type, packet.key.data(), packet.payload);
    check(rebuilt.length == packet.length);
    check(rebuilt.serialize() == out);
    return 0;
}
