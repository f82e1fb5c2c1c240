// The received byte stream cut into frames. The socket is read in bulk into
// one buffer and every whole frame is taken out of it in place. A frame too
// long for the buffer makes it grow, but only when the bytes that came fill
// it: the length word comes from the server and is never trusted with an
// allocation. Once such a frame has been taken the buffer shrinks back.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>

class FrameInbox {
public:
    static constexpr std::size_t bufferSize = 64 * 1024;
    static constexpr std::size_t lengthWordSize = 4;

    FrameInbox();

    // The ciphertext of the next whole frame, or nothing until more bytes
    // come. The span stays valid until the next call of any member.
    std::optional<std::span<const unsigned char>> nextFrame();

    // Where the next read puts its bytes: never empty, never more than
    // bufferSize. Call it only once nextFrame has found no whole frame.
    std::span<unsigned char> space();
    // `count` bytes of the last space() have been filled.
    void received(std::size_t count);

    // The room held now: bufferSize, except while a longer frame gathers.
    std::size_t capacity() const { return size; }

private:
    // New room of newSize bytes, left uninitialised, with the bytes not yet
    // taken moved to its front.
    void reallocate(std::size_t newSize);

    std::unique_ptr<unsigned char[]> buffer;
    std::size_t size = 0;
    std::size_t begin = 0;  // buffer[begin, end) holds bytes not yet taken
    std::size_t end = 0;
};
