// A loopback address of this process's own, derived from the pid, so tests
// running side by side in their own processes never share a server.
#pragma once

#include <string>

namespace test_support {

// 127.B.x.y: the pid's low 22 bits fill the rest of B, x and y, and block
// picks where B starts, so one process may have more than one address and
// the areas keep clear of each other's fixed addresses:
//   0  127.64.0.0/10   integration tests
//   1  127.128.0.0/10  an integration test's second server
//   2  127.192.0.0/10  soak and test-server tests (relayBlock), shared with
//                      every relay program the Python tests start
// chat_test_support.py beside this file derives the Python tests' addresses
// the same way; its comment lists every address the suite uses.
std::string processLoopback(unsigned block = 0);
inline constexpr unsigned relayBlock = 2;

}  // namespace test_support
