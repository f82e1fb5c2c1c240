/*
 * Byte helpers for the test server: hex text, the packet record (a type byte, a 32-byte key, a
 * big-endian length word, then the payload) and sealing a plaintext into a length-prefixed
 * XChaCha20-Poly1305 frame. serializePacket and parsePacket are inverses of each other. sealFrame
 * encrypts with the counter's current bytes as the nonce and then advances the counter, so
 * successive frames in one direction use successive nonces.
 */
#include "tests/server/wire.h"

#include <cstring>

#include <sodium.h>

namespace chat_test {

std::string toHex(const unsigned char* data, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // High nibble first, so the byte 0x3c becomes "3c".
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0x0F];
    }
    return out;
}

std::string toHex(const Bytes& bytes) {
    return toHex(bytes.data(), bytes.size());
}

namespace {

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<Bytes> fromHex(std::string_view text) {
    // Odd lengths are rejected before the loop, so text[i + 1] is always in range.
    if (text.size() % 2 != 0) return std::nullopt;
    Bytes out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int high = digitValue(text[i]);
        int low = digitValue(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<unsigned char>(high * 16 + low));
    }
    return out;
}

// Big-endian, most significant byte first: 300 is appended as 00 00 01 2c.
void appendLengthWord(Bytes& out, std::uint32_t length) {
    out.push_back(static_cast<unsigned char>(length >> 24));
    out.push_back(static_cast<unsigned char>(length >> 16));
    out.push_back(static_cast<unsigned char>(length >> 8));
    out.push_back(static_cast<unsigned char>(length));
}

Bytes serializePacket(unsigned char type, const Key32& key, const Bytes& payload) {
    Bytes out;
    out.reserve(packetHeaderSize + payload.size());
    out.push_back(type);
    out.insert(out.end(), key.begin(), key.end());
    appendLengthWord(out, static_cast<std::uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::optional<ParsedPacket> parsePacket(const Bytes& plain) {
    // The header is 1 type byte, 32 key bytes and a 4-byte length, 37 in all, so the length word
    // sits at bytes 33 to 36.
    if (plain.size() < packetHeaderSize) return std::nullopt;
    const std::uint32_t length = (std::uint32_t{plain[33]} << 24) | (std::uint32_t{plain[34]} << 16) |
                                 (std::uint32_t{plain[35]} << 8) | std::uint32_t{plain[36]};
    // The length must match exactly: a 40-byte packet is accepted only if its length word says 3.
    if (plain.size() - packetHeaderSize != length) return std::nullopt;
    ParsedPacket packet;
    packet.type = plain[0];
    std::memcpy(packet.key.data(), plain.data() + 1, packet.key.size());
    packet.payload.assign(plain.begin() + packetHeaderSize, plain.end());
    return packet;
}

void NonceCounter::advance() {
    sodium_increment(bytes, sizeof bytes);
    ++value;
}

Bytes sealFrame(const Bytes& plain, const unsigned char* key, NonceCounter& counter) {
    // Sealed in place behind its length word: a long frame is never copied.
    const std::size_t cipherSize = plain.size() + frameTagSize;
    Bytes frame;
    frame.reserve(4 + cipherSize);
    appendLengthWord(frame, static_cast<std::uint32_t>(cipherSize));
    frame.resize(4 + cipherSize);
    unsigned long long cipherLength = 0;
    // No additional data is authenticated; the nonce is the counter's bytes as they stand before
    // this call.
    crypto_aead_xchacha20poly1305_ietf_encrypt(frame.data() + 4, &cipherLength, plain.data(), plain.size(), nullptr,
                                               0, nullptr, counter.bytes, key);
    // The counter advances only after it has been used, so the next frame never reuses this nonce.
    counter.advance();
    return frame;
}

}  // namespace chat_test
