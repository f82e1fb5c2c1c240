#include "core/packet.h"

#include <cstring>

#include "core/byte_order.h"

Packet::Packet(unsigned char type, const unsigned char* key, const std::vector<unsigned char>& payload)
    : type(type), length(htonl(static_cast<uint32_t>(payload.size()))), payload(payload) {
    std::memcpy(this->key.data(), key, this->key.size());
}

Packet::Packet(const std::vector<unsigned char>& bytes) {
    if (bytes.size() <= 36) return;
    type = bytes[0];
    std::memcpy(key.data(), bytes.data() + 1, key.size());
    std::memcpy(&length, bytes.data() + 33, sizeof length);
    const uint64_t needed = uint64_t{headerSize} + ntohl(length);
    if (bytes.size() < needed) {
        *this = Packet();
        return;
    }
    payload.assign(bytes.begin() + headerSize, bytes.begin() + static_cast<std::ptrdiff_t>(needed));
}

std::vector<unsigned char> Packet::serialize() const {
    std::vector<unsigned char> out;
    out.reserve(payload.size() + headerSize);
    out.push_back(type);
    out.insert(out.end(), key.begin(), key.end());
    const auto* lengthBytes = reinterpret_cast<const unsigned char*>(&length);
    out.insert(out.end(), lengthBytes, lengthBytes + sizeof length);
    if (!payload.empty()) out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Message::Message(unsigned char type, const unsigned char* key, std::vector<unsigned char> payload)
    : type(type), payload(std::move(payload)) {
    std::memcpy(this->key, key, sizeof this->key);
}
