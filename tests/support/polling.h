// Bounded waits on a client, as the front ends' reader threads poll it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/client.h"

namespace test_support {

using namespace std::chrono_literals;
constexpr auto bound = 10s;  // any single wait; a pass needs far less

// Polls readBytes() until a non-empty payload comes.
std::optional<RecivedMessage> readNext(Client& client, std::chrono::milliseconds timeout = bound);

std::vector<unsigned char> bytesOf(const std::string& text);

}  // namespace test_support
