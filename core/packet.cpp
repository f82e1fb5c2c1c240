/*
 * Converts packets between the struct and the wire layout: a 37-byte header (type, 32-byte key,
 * big-endian length) followed by the payload. Both parsing constructors go through parseHeader,
 * which fills the header fields only when the whole packet is present; otherwise the packet stays
 * empty. length is kept in network order, so serialize copies its bytes unchanged.
 */
#include "core/packet.h"

#include <cstring>
#include <optional>

#include "core/byte_order.h"

// key must point at 32 readable bytes; length takes the payload size in network byte order.
Packet::Packet(unsigned char type, const unsigned char* key, const std::vector<unsigned char>& payload)
    : type(type), length(htonl(static_cast<uint32_t>(payload.size()))), payload(payload) {
    std::memcpy(this->key.data(), key, this->key.size());
}

// The header's fields, and where the payload ends; nothing when the bytes do
// not hold a whole packet.
std::optional<std::size_t> Packet::parseHeader(const std::vector<unsigned char>& bytes) {
    if (bytes.size() < headerSize) return std::nullopt;
    const unsigned char* header = bytes.data();
    uint32_t lengthField = 0;
    std::memcpy(&lengthField, header + lengthOffset, sizeof lengthField);
    // Summed in 64 bits so a large length field cannot wrap: length 0xFFFFFFFF needs 37 +
    // 4294967295 bytes.
    const uint64_t needed = uint64_t{headerSize} + ntohl(lengthField);
    // Bytes beyond needed are allowed and ignored.
    if (bytes.size() < needed) return std::nullopt;
    // Fields are written only after both checks pass, so a failed parse leaves the packet default.
    type = header[0];
    std::memcpy(key.data(), header + keyOffset, key.size());
    length = lengthField;
    return static_cast<std::size_t>(needed);
}

Packet::Packet(const std::vector<unsigned char>& bytes) {
    if (const auto needed = parseHeader(bytes))
        payload.assign(bytes.begin() + headerSize, bytes.begin() + static_cast<std::ptrdiff_t>(*needed));
}

Packet::Packet(std::vector<unsigned char>&& bytes) {
    const auto needed = parseHeader(bytes);
    if (!needed) return;
    // Drops bytes past the packet, then the header, leaving exactly the payload in the same
    // buffer.
    bytes.resize(*needed);
    bytes.erase(bytes.begin(), bytes.begin() + headerSize);
    payload = std::move(bytes);
    // A short payload at the head of a long plaintext would keep all of it.
    if (payload.capacity() / 2 > payload.size()) payload.shrink_to_fit();
}

std::vector<unsigned char> Packet::serialize() const {
    std::vector<unsigned char> out;
    out.reserve(payload.size() + headerSize);
    out.push_back(type);
    out.insert(out.end(), key.begin(), key.end());
    // The stored length is already big-endian, so its bytes go out as they are.
    const auto* lengthBytes = reinterpret_cast<const unsigned char*>(&length);
    out.insert(out.end(), lengthBytes, lengthBytes + sizeof length);
    if (!payload.empty()) out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Copies 32 bytes from key; the payload is taken by value and moved in.
Message::Message(unsigned char type, const unsigned char* key, std::vector<unsigned char> payload)
    : type(type), payload(std::move(payload)) {
    std::memcpy(this->key, key, sizeof this->key);
}
