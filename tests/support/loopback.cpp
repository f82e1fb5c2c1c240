#include "tests/support/loopback.h"

#include <unistd.h>

namespace test_support {

std::string processLoopback(unsigned block) {
    const unsigned pid = static_cast<unsigned>(::getpid()) & 0x3FFFFF;
    const unsigned base = 64 + 64 * (block % 3);
    return "127." + std::to_string(base + (pid >> 16)) + "." + std::to_string((pid >> 8) & 0xFF) + "." +
           std::to_string(pid & 0xFF);
}

}  // namespace test_support
