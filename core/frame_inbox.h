// The received byte stream cut into frames. The socket is read in bulk into
// one buffer and every whole frame is taken out of it in place; a frame too
// long for the buffer gathers in a vector of its own, which grows only as its
// bytes arrive: the length word comes from the server and is never trusted
// with an allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class FrameInbox {
public:
    static constexpr std::size_t bufferSize = 64 * 1024;
    static constexpr std::size_t lengthWordSize = 4;

    FrameInbox();

    // The ciphertext of the next whole frame, or nothing until more bytes
    // come. The span stays valid until the next call of any member.
    std::optional<std::span<const unsigned char>> nextFrame();

    // Where the next read puts its bytes; never empty. Call it only once
    // nextFrame has found no whole frame.
    std::span<unsigned char> space();
    // `count` bytes of the last space() have been filled.
    void received(std::size_t count);

private:
    std::vector<unsigned char> buffer;
    std::size_t begin = 0;  // buffer[begin, end) holds bytes not yet taken
    std::size_t end = 0;

    // A frame longer than the buffer: what has come of it, its full length.
    std::vector<unsigned char> longFrame;
    std::uint64_t longLength = 0;
    bool gatheringLong = false;
    bool longHandedOut = false;
    std::size_t longFilledBeforeRead = 0;
};
