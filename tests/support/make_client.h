// A client of the core aimed at a test server.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "core/client_impl.h"

namespace test_support {

// A fresh identity, the server set, and the connection bounds shortened so
// that a fault ends in seconds, not minutes.
std::unique_ptr<ClientImpl> makeClient(const std::string& address, const unsigned char* serverKey,
                                       bool proofRequired = false);
std::unique_ptr<ClientImpl> makeClient(const std::string& address, const std::array<unsigned char, 32>& serverKey,
                                       bool proofRequired = false);

}  // namespace test_support
