// Byte-level helpers shared by the test server and its program: hex text,
// the packet record and the per-direction frame counter.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chat_test {

using Bytes = std::vector<unsigned char>;
using Key32 = std::array<unsigned char, 32>;

std::string toHex(const unsigned char* data, std::size_t size);
std::string toHex(const Bytes& bytes);
template <std::size_t N>
std::string toHex(const std::array<unsigned char, N>& bytes) {
    return toHex(bytes.data(), bytes.size());
}
// Accepts upper- and lowercase digits; nullopt for odd length or a non-digit.
std::optional<Bytes> fromHex(std::string_view text);

constexpr std::size_t packetHeaderSize = 37;
constexpr std::size_t frameTagSize = 16;

struct ParsedPacket {
    unsigned char type = 0;
    Key32 key{};
    Bytes payload;
};

Bytes serializePacket(unsigned char type, const Key32& key, const Bytes& payload);
// Strict: the length field must account for exactly the bytes that follow it.
std::optional<ParsedPacket> parsePacket(const Bytes& plain);

// A 24-byte little-endian nonce counter; `value` mirrors its low 64 bits.
struct NonceCounter {
    unsigned char bytes[24] = {};
    std::uint64_t value = 0;
    void advance();
};

Bytes sealFrame(const Bytes& plain, const unsigned char* key, NonceCounter& counter);  // advances
void appendLengthWord(Bytes& out, std::uint32_t length);

}  // namespace chat_test
