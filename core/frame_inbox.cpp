#include "core/frame_inbox.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/byte_order.h"

FrameInbox::FrameInbox() {
    reallocate(bufferSize);
}

void FrameInbox::reallocate(std::size_t newSize) {
    auto room = std::make_unique_for_overwrite<unsigned char[]>(newSize);
    if (end > begin) std::memcpy(room.get(), buffer.get() + begin, end - begin);
    end -= begin;
    begin = 0;
    buffer = std::move(room);
    size = newSize;
}

std::optional<std::span<const unsigned char>> FrameInbox::nextFrame() {
    // A long frame's room is given back once the frame has been taken (its
    // caller is done with it by now); while one gathers, at least a buffer's
    // worth of it is held.
    if (size > bufferSize && end - begin < bufferSize) reallocate(bufferSize);

    const std::size_t held = end - begin;
    if (held < lengthWordSize) return std::nullopt;
    std::uint32_t lengthWord = 0;
    std::memcpy(&lengthWord, buffer.get() + begin, sizeof lengthWord);
    const std::uint64_t length = ntohl(lengthWord);
    if (length > held - lengthWordSize) return std::nullopt;
    const unsigned char* frame = buffer.get() + begin + lengthWordSize;
    begin += lengthWordSize + static_cast<std::size_t>(length);
    return std::span<const unsigned char>(frame, static_cast<std::size_t>(length));
}

std::span<unsigned char> FrameInbox::space() {
    if (begin > 0) {
        std::memmove(buffer.get(), buffer.get() + begin, end - begin);
        end -= begin;
        begin = 0;
    }
    if (end == size) {
        // Full, yet no whole frame: the one under way is longer than the
        // room. Doubling what has come keeps the copies few; it never goes
        // past the frame's end, so nothing after the frame lands here.
        std::uint32_t lengthWord = 0;
        std::memcpy(&lengthWord, buffer.get(), sizeof lengthWord);
        const std::uint64_t frameEnd = lengthWordSize + std::uint64_t{ntohl(lengthWord)};
        reallocate(static_cast<std::size_t>(std::min<std::uint64_t>(2 * std::uint64_t{size}, frameEnd)));
    }
    return std::span<unsigned char>(buffer.get() + end, std::min(size - end, bufferSize));
}

void FrameInbox::received(std::size_t count) {
    end += count;
}
