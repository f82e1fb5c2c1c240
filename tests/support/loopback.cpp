#include "tests/support/loopback.h"

#include <unistd.h>

namespace test_support {

std::string pidLoopback(unsigned base) {
    const unsigned pid = static_cast<unsigned>(::getpid()) & 0x3FFFFF;
    return "127." + std::to_string(base + (pid >> 16)) + "." + std::to_string((pid >> 8) & 0xFF) + "." +
           std::to_string(pid & 0xFF);
}

}  // namespace test_support
