// A loopback address of this process's own, derived from the pid, so tests
// running side by side in their own processes never share a server.
#pragma once

#include <string>

namespace test_support {

// 127.(base + 0..63).x.y: the pid's low 22 bits fill the rest, so each
// area of the suite keeps to its own range by its choice of base.
std::string pidLoopback(unsigned base);

}  // namespace test_support
