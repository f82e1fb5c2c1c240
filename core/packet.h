// The plaintext record of every frame, and the element of the core's queues.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

enum PacketType : unsigned char {
    direct = 1,
    broadcast = 2,
};

// Serialised as: type (1), key (32), length (4, big-endian), payload (length).
struct Packet {
    unsigned char type = 0;
    std::array<unsigned char, 32> key{};
    uint32_t length = 0;  // held in network byte order, exactly as on the wire
    std::vector<unsigned char> payload;

    // Where the header's fields start.
    static constexpr std::size_t keyOffset = 1;
    static constexpr std::size_t lengthOffset = keyOffset + std::tuple_size_v<decltype(key)>;
    static constexpr std::size_t headerSize = lengthOffset + sizeof length;

    Packet() = default;
    Packet(unsigned char type, const unsigned char* key, const std::vector<unsigned char>& payload);
    // Never fails on malformed input: anything too short, or promising more
    // bytes than it holds, parses as the empty packet.
    explicit Packet(const std::vector<unsigned char>& bytes);
    // The same, the payload keeping the plaintext's memory instead of a copy.
    explicit Packet(std::vector<unsigned char>&& bytes);

    Packet(Packet&&) = default;
    Packet& operator=(Packet&&) = default;

    std::vector<unsigned char> serialize() const;

private:
    std::optional<std::size_t> parseHeader(const std::vector<unsigned char>& bytes);
};

struct Message {
    unsigned char type;
    unsigned char key[32];
    std::vector<unsigned char> payload;

    Message(unsigned char type, const unsigned char* key, std::vector<unsigned char> payload);
};
