/*
 * Maps each Fault to the name used on the command line and in printed output, in both directions,
 * from one fixed table, so a listed fault's name always turns back into the same fault. An
 * unlisted value prints as unknown, and an unlisted name yields no fault.
 */
#include "tests/server/fault.h"

#include <array>
#include <ostream>
#include <utility>

namespace chat_test {

namespace {

// Order does not matter, since each lookup scans all thirteen entries in turn.
constexpr std::array<std::pair<Fault, std::string_view>, 13> names{{
    {Fault::none, "none"},
    {Fault::badReply, "bad-reply"},
    {Fault::zeroKxKey, "zero-kx-key"},
    {Fault::closeAfterHello, "close-after-hello"},
    {Fault::shortReply, "short-reply"},
    {Fault::noReply, "no-reply"},
    {Fault::heldReply, "held-reply"},
    {Fault::gluedFrame, "glued-frame"},
    {Fault::badFrame, "bad-frame"},
    {Fault::shortFrames, "short-frames"},
    {Fault::shortPlaintext, "short-plaintext"},
    {Fault::hugeLength, "huge-length"},
    {Fault::resetMidFrame, "reset-mid-frame"},
}};

}  // namespace

std::string_view faultName(Fault fault) {
    for (const auto& [value, name] : names)
        if (value == fault) return name;
    return "unknown";
}

std::optional<Fault> faultFromName(std::string_view name) {
    for (const auto& [value, text] : names)
        if (text == name) return value;
    return std::nullopt;
}

std::ostream& operator<<(std::ostream& out, Fault fault) {
    return out << faultName(fault);
}

}  // namespace chat_test
