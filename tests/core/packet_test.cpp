/*
 * Tests the Packet wire form: one type byte, a 32-byte key, a 4-byte big-endian payload length and
 * then the payload, so the header is 37 bytes. Serialize must lay these fields out with a single
 * exact allocation. Parsing must leave every field zero when the input is shorter than the header
 * or than the announced payload, and must drop any bytes past the payload. Given an rvalue
 * plaintext, parsing must reuse that memory for a long payload. Message is checked to hold its own
 * copies of key and payload.
 */
#include "core/packet.h"

#include "core/byte_order.h"

#include <cstring>
#include <numeric>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<unsigned char>;

// Bytes 0xA0 through 0xBF, so a shifted or truncated key shows up.
std::array<unsigned char, 32> sequentialKey() {
    std::array<unsigned char, 32> key;
    std::iota(key.begin(), key.end(), static_cast<unsigned char>(0xA0));
    return key;
}

// The length field is passed as raw bytes so tests can write any value, including lengths the
// input cannot hold.
Bytes header(unsigned char type, const std::array<unsigned char, 32>& key, Bytes lengthField) {
    Bytes out{type};
    out.insert(out.end(), key.begin(), key.end());
    out.insert(out.end(), lengthField.begin(), lengthField.end());
    return out;
}

void expectEmpty(const Packet& p) {
    EXPECT_EQ(p.type, 0);
    EXPECT_EQ(p.key, (std::array<unsigned char, 32>{}));
    EXPECT_EQ(p.length, 0u);
    EXPECT_TRUE(p.payload.empty());
}

TEST(PacketSerialize, LayoutIsTypeKeyBigEndianLengthPayload) {
    const auto key = sequentialKey();
    struct Case {
        unsigned char type;
        std::size_t payloadSize;
        Bytes lengthField;
    } cases[] = {
        {2, 0, {0, 0, 0, 0}},
        {1, 3, {0, 0, 0, 3}},
        {2, 256, {0, 0, 1, 0}},
        {1, 65536, {0, 1, 0, 0}},
    };
    // Each length field is the payload size in big-endian order: 256 is 00 00 01 00.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payloadSize);
        Bytes payload(c.payloadSize);
        for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<unsigned char>(i * 7 + 1);
        Bytes expected = header(c.type, key, c.lengthField);
        expected.insert(expected.end(), payload.begin(), payload.end());
        EXPECT_EQ(Packet(c.type, key.data(), payload).serialize(), expected);
    }
}

TEST(PacketSerialize, AbcExample) {
    const auto key = sequentialKey();
    Bytes expected = header(1, key, {0, 0, 0, 3});
    expected.insert(expected.end(), {0x61, 0x62, 0x63});
    EXPECT_EQ(Packet(1, key.data(), Bytes{'a', 'b', 'c'}).serialize(), expected);
    EXPECT_EQ(expected.size(), 40u);
}

TEST(PacketSerialize, ReservesTheExactSizeOnce) {
    const auto key = sequentialKey();
    Bytes out = Packet(2, key.data(), Bytes(1000, 0x55)).serialize();
    EXPECT_EQ(out.size(), 1037u);
    // 1 + 32 + 4 + 1000 = 1037; a capacity equal to the size shows the buffer was sized once
    // rather than grown.
    EXPECT_EQ(out.capacity(), 1037u);
}

TEST(PacketParse, Thresholds) {
    const auto key = sequentialKey();
    struct Case {
        const char* name;
        Bytes input;
        bool keepsHeader;
        Bytes payload;
    } cases[] = {
        {"empty input", {}, false, {}},
        {"36 bytes", Bytes(36, 0x11), false, {}},
        {"37 bytes, length 0", header(2, key, {0, 0, 0, 0}), true, {}},
        {"39 bytes, length 3", [&] { Bytes b = header(2, key, {0, 0, 0, 3}); b.insert(b.end(), {1, 2}); return b; }(),
         false, {}},
        {"45 bytes, length 3", [&] { Bytes b = header(7, key, {0, 0, 0, 3}); b.insert(b.end(), {1, 2, 3, 9, 9, 9, 9, 9}); return b; }(),
         true, {1, 2, 3}},
        {"40 bytes, length FFFFFFFF", [&] { Bytes b = header(1, key, {0xFF, 0xFF, 0xFF, 0xFF}); b.insert(b.end(), {1, 2, 3}); return b; }(),
         false, {}},
    };
    // 36 bytes is one short of the header, and 39 bytes leaves two payload bytes for an announced
    // three. The 45-byte case announces three and carries five trailing bytes that must be
    // dropped.
    for (const auto& c : cases) {
        // Parsed from a copy and from a plaintext handed over whole.
        for (bool handedOver : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (handedOver ? ", handed over" : ", copied"));
            Bytes input = c.input;
            // std::as_const passes a const lvalue and std::move an rvalue, so both construction
            // paths are exercised.
            Packet p = handedOver ? Packet(std::move(input)) : Packet(std::as_const(input));
            if (!c.keepsHeader) {
                expectEmpty(p);
                EXPECT_EQ(p.payload.capacity(), 0u) << "a rejected packet allocates nothing";
                continue;
            }
            EXPECT_EQ(p.type, c.input[0]);
            EXPECT_EQ(p.key, key);
            // length holds the field as stored, in network order, so ntohl is applied before
            // comparing it with the size.
            EXPECT_EQ(ntohl(p.length), c.payload.size());
            EXPECT_EQ(p.payload, c.payload);
        }
    }
}

// The read loop hands its plaintext over: the payload keeps that memory
// rather than a second copy of a long text; a short payload at the head of a
// long plaintext does not keep all of it.
TEST(PacketParse, HandedOverPlaintextBecomesThePayload) {
    const auto key = sequentialKey();
    // Length bytes 00 01 00 00 announce 65536, the size appended below.
    Bytes plain = header(2, key, {0, 1, 0, 0});
    const Bytes payload(65536, 0x61);
    plain.insert(plain.end(), payload.begin(), payload.end());
    const unsigned char* memory = plain.data();
    Packet p(std::move(plain));
    EXPECT_EQ(p.payload, payload);
    // An unchanged data pointer shows that the plaintext's buffer became the payload.
    EXPECT_EQ(p.payload.data(), memory) << "the payload was copied";

    Bytes padded = header(2, key, {0, 0, 0, 2});
    // 100000 trailing bytes follow a two-byte payload; the capacity check shows the payload does
    // not keep that buffer.
    padded.resize(padded.size() + 100000, 0x62);
    Packet shortOne(std::move(padded));
    EXPECT_EQ(shortOne.payload, (Bytes{0x62, 0x62}));
    EXPECT_LT(shortOne.payload.capacity(), 1000u) << "a two-byte payload holds the whole plaintext";
}

TEST(PacketParse, RoundTripKeepsEveryField) {
    const auto key = sequentialKey();
    // 70000 needs three length bytes (00 01 11 70), so more of the field is exercised.
    for (std::size_t size : {0u, 1u, 37u, 300u, 70000u}) {
        SCOPED_TRACE(size);
        Bytes payload(size);
        for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<unsigned char>(i ^ 0x5A);
        Packet built(2, key.data(), payload);
        Bytes wire = built.serialize();
        Packet parsed(wire);
        EXPECT_EQ(parsed.type, built.type);
        EXPECT_EQ(parsed.key, built.key);
        EXPECT_EQ(parsed.length, built.length);
        EXPECT_EQ(parsed.payload, built.payload);
        // Serializing the parsed packet must reproduce the input exactly.
        EXPECT_EQ(parsed.serialize(), wire);
    }
}

TEST(PacketParse, UnknownTypeIsCarried) {
    const auto key = sequentialKey();
    Packet p(header(0xEE, key, {0, 0, 0, 0}));
    EXPECT_EQ(p.type, 0xEE);
    EXPECT_EQ(p.key, key);
}

TEST(MessageRecord, OwnsItsKeyAndPayload) {
    unsigned char key[32];
    std::memset(key, 0x42, sizeof key);
    Bytes payload{1, 2, 3};
    Message m(2, key, payload);
    // Clearing the caller's key and payload after construction must not reach m.
    std::memset(key, 0, sizeof key);
    payload.clear();
    for (unsigned char b : m.key) EXPECT_EQ(b, 0x42);
    EXPECT_EQ(m.payload, (Bytes{1, 2, 3}));
    EXPECT_EQ(m.type, 2);
}

}  // namespace
