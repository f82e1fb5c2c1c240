#include "core/frame_inbox.h"

#include <algorithm>
#include <cstring>

#include "core/byte_order.h"

FrameInbox::FrameInbox() : buffer(bufferSize) {}

std::optional<std::span<const unsigned char>> FrameInbox::nextFrame() {
    if (longHandedOut) {
        // Its caller is done with it: a long frame's memory is not kept for
        // the rest of the connection.
        longFrame = {};
        longHandedOut = false;
    }
    if (gatheringLong) {
        if (longFrame.size() < longLength) return std::nullopt;
        gatheringLong = false;
        longHandedOut = true;
        return std::span<const unsigned char>(longFrame);
    }

    const std::size_t held = end - begin;
    if (held < lengthWordSize) return std::nullopt;
    uint32_t lengthWord = 0;
    std::memcpy(&lengthWord, buffer.data() + begin, sizeof lengthWord);
    const std::uint64_t length = ntohl(lengthWord);
    if (length <= held - lengthWordSize) {
        const unsigned char* frame = buffer.data() + begin + lengthWordSize;
        begin += lengthWordSize + static_cast<std::size_t>(length);
        return std::span<const unsigned char>(frame, static_cast<std::size_t>(length));
    }
    if (lengthWordSize + length <= bufferSize) return std::nullopt;  // the rest will fit

    // Too long for the buffer: start it off with the bytes already here.
    longFrame.assign(buffer.begin() + static_cast<std::ptrdiff_t>(begin + lengthWordSize),
                     buffer.begin() + static_cast<std::ptrdiff_t>(end));
    begin = end = 0;
    longLength = length;
    gatheringLong = true;
    return std::nullopt;
}

std::span<unsigned char> FrameInbox::space() {
    if (gatheringLong) {
        longFilledBeforeRead = longFrame.size();
        const std::size_t step =
            static_cast<std::size_t>(std::min<std::uint64_t>(bufferSize, longLength - longFilledBeforeRead));
        longFrame.resize(longFilledBeforeRead + step);
        return std::span<unsigned char>(longFrame).subspan(longFilledBeforeRead);
    }
    // What is left is less than one frame that fits the buffer, so moving it
    // to the front always leaves room.
    if (begin > 0) {
        std::memmove(buffer.data(), buffer.data() + begin, end - begin);
        end -= begin;
        begin = 0;
    }
    return std::span<unsigned char>(buffer).subspan(end);
}

void FrameInbox::received(std::size_t count) {
    if (gatheringLong)
        longFrame.resize(longFilledBeforeRead + count);
    else
        end += count;
}
