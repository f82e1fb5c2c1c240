#include "core/frame_inbox.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/case_name.h"

namespace {

using Bytes = std::vector<unsigned char>;
constexpr std::size_t bufferSize = FrameInbox::bufferSize;

Bytes patterned(std::size_t size, unsigned seed) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<unsigned char>(i * 31 + seed);
    return out;
}

Bytes lengthWord(std::uint32_t length) {
    return {static_cast<unsigned char>(length >> 24), static_cast<unsigned char>(length >> 16),
            static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
}

Bytes stream(const std::vector<Bytes>& frames) {
    Bytes out;
    for (const Bytes& body : frames) {
        const Bytes word = lengthWord(static_cast<std::uint32_t>(body.size()));
        out.insert(out.end(), word.begin(), word.end());
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

// Plays the read loop: takes every whole frame, then lets one read of at
// most `readSize` bytes fill the space offered, until `bytes` are used up.
class Reader {
public:
    void deliver(const Bytes& bytes, std::size_t from, std::size_t to, std::size_t readSize = SIZE_MAX) {
        while (from < to) {
            takeAll();
            const std::span<unsigned char> space = inbox.space();
            ASSERT_FALSE(space.empty());
            ASSERT_LE(space.size(), bufferSize) << "room made beyond one buffer's worth";
            const std::size_t count = std::min({space.size(), to - from, readSize});
            std::memcpy(space.data(), bytes.data() + from, count);
            inbox.received(count);
            from += count;
        }
        takeAll();
    }

    FrameInbox inbox;
    std::vector<Bytes> frames;

private:
    void takeAll() {
        while (auto frame = inbox.nextFrame()) frames.emplace_back(frame->begin(), frame->end());
    }
};

struct Split {
    std::string name;
    std::vector<Bytes> frames;
};

void PrintTo(const Split& c, std::ostream* out) { *out << c.name; }

class FrameInboxSplit : public testing::TestWithParam<Split> {};

// Two reads cut the stream at every byte, the length words included; then
// the same stream a byte per read.
TEST_P(FrameInboxSplit, EveryCutGivesTheSameFrames) {
    const std::vector<Bytes>& expected = GetParam().frames;
    const Bytes bytes = stream(expected);
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        SCOPED_TRACE("cut at byte " + std::to_string(cut));
        Reader reader;
        reader.deliver(bytes, 0, cut);
        const std::size_t whole = reader.frames.size();
        EXPECT_LE(whole, expected.size());
        reader.deliver(bytes, cut, bytes.size());
        ASSERT_EQ(reader.frames, expected);
        EXPECT_FALSE(reader.inbox.nextFrame()) << "a frame out of nothing";
    }
    Reader byteByByte;
    byteByByte.deliver(bytes, 0, bytes.size(), 1);
    EXPECT_EQ(byteByByte.frames, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, FrameInboxSplit,
    testing::Values(Split{"OneFrame", {patterned(57, 1)}},
                    Split{"EmptyShortAndLonger", {Bytes{}, patterned(5, 2), Bytes{}, patterned(300, 3)}},
                    Split{"TagSizedFrames", {patterned(16, 4), patterned(15, 5), patterned(17, 6)}}),
    test_support::CaseName());

TEST(FrameInbox, SeveralFramesFromOneReadComeOutBeforeTheNextRead) {
    std::vector<Bytes> expected;
    for (unsigned i = 0; i < 500; ++i) expected.push_back(patterned(40 + i % 70, i));
    const Bytes bytes = stream(expected);
    ASSERT_LT(bytes.size(), bufferSize);
    FrameInbox inbox;
    const std::span<unsigned char> space = inbox.space();
    ASSERT_GE(space.size(), bytes.size());
    std::memcpy(space.data(), bytes.data(), bytes.size());
    inbox.received(bytes.size());
    std::vector<Bytes> frames;
    while (auto frame = inbox.nextFrame()) frames.emplace_back(frame->begin(), frame->end());
    EXPECT_EQ(frames, expected);
}

// Around the buffer's size: frames that fit it exactly with their length word,
// one byte too long for it, and far longer, each between short ones or last,
// fed in reads of several sizes. The room a long frame needed is given back
// once it has been taken.
TEST(FrameInbox, FramesAtAndBeyondTheBufferSizeArriveWhole) {
    for (std::size_t length : {bufferSize - 4, bufferSize - 3, bufferSize, 3 * bufferSize + 5}) {
        for (bool last : {false, true}) {
            std::vector<Bytes> expected{patterned(20, 7), patterned(length, 8)};
            if (!last) expected.push_back(patterned(30, 9));
            const Bytes bytes = stream(expected);
            for (std::size_t readSize : {std::size_t{1000}, bufferSize - 1, bufferSize, 2 * bufferSize}) {
                SCOPED_TRACE("frame of " + std::to_string(length) + " bytes" + (last ? " last" : "") +
                             ", reads of " + std::to_string(readSize));
                Reader reader;
                reader.deliver(bytes, 0, bytes.size(), readSize);
                EXPECT_EQ(reader.frames, expected);
                EXPECT_EQ(reader.inbox.capacity(), bufferSize) << "the long frame's room was kept";
            }
        }
    }
}

// The length word alone never sizes an allocation: a frame announced at
// 4 GiB - 1 is offered room one buffer at a time as its bytes come, and the
// room held stays within twice what came.
TEST(FrameInbox, AnnouncedLengthIsNotAllocatedUpFront) {
    Bytes bytes = lengthWord(0xFFFFFFFFu);
    const Bytes body = patterned(5 * bufferSize, 10);
    bytes.insert(bytes.end(), body.begin(), body.end());
    Reader reader;
    for (std::size_t sent = 0; sent < bytes.size(); sent += bufferSize) {
        const std::size_t upTo = std::min(sent + bufferSize, bytes.size());
        reader.deliver(bytes, sent, upTo);  // asserts every offer is at most one buffer
        EXPECT_LE(reader.inbox.capacity(), std::max(bufferSize, 2 * upTo)) << "after " << upTo << " bytes";
    }
    EXPECT_TRUE(reader.frames.empty());
}

}  // namespace
