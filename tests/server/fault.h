// Ways the test server misbehaves, on purpose, for one connection or all.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace chat_test {

enum class Fault {
    none,
    // During the handshake.
    badReply,         // a 76-byte reply that does not authenticate
    zeroKxKey,        // a reply that opens but carries an all-zero kx key
    closeAfterHello,  // close as soon as the hello has been read
    shortReply,       // fewer than 76 bytes, then close
    noReply,          // read the hello and stay silent, connection open
    heldReply,        // the reply waits for releaseReplies (or heldReplyBound), then all goes on as usual
    // Right after a correct reply; the connection then relays as usual unless noted.
    gluedFrame,       // the first frame goes out in the same write as the reply
    badFrame,         // one frame that does not open, then one that does
    shortFrames,      // frames with length words 0 to 15, then one that opens
    shortPlaintext,   // frames whose plaintexts are too short for a packet, then one that opens
    hugeLength,       // length word 0xFFFFFFFF, a slow trickle of bytes, then close
    resetMidFrame,    // half a frame, then a reset (SO_LINGER 0)
};

std::string_view faultName(Fault fault);
std::optional<Fault> faultFromName(std::string_view name);
std::ostream& operator<<(std::ostream& out, Fault fault);  // its name

}  // namespace chat_test
