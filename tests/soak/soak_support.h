// Shared pieces of the soak and misbehaving-server tests: the relay program
// as a child process and what /proc says about this process; tests/support
// has the pieces other areas share.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "core/client_impl.h"
#include "tests/support/io_thread.h"
#include "tests/support/loopback.h"
#include "tests/support/make_client.h"
#include "tests/support/polling.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace soak {

using namespace std::chrono_literals;
// bound, readNext, bytesOf, processLoopback, makeClient, onIoThread, counter,
// ScopedEnv, TempDir
using namespace test_support;

std::uint64_t residentBytes();  // VmRSS of this process
// True while some descriptor of this process refers to the file at path.
bool fileIsOpen(const std::string& path);

// The debug log's lines after its key line (the raw public key up to its
// first zero byte, which may itself hold line ends); nullopt when the log
// does not start with that key line.
std::optional<std::vector<std::string>> logLinesAfterKey(const std::string& path, const unsigned char* publicKey);

// chat-test-server as a child process, its output going to a file. Ending
// its standard input ends it; the destructor does that and reaps it.
class RelayProcess {
public:
    explicit RelayProcess(const std::string& address, const std::vector<std::string>& extraArguments = {});
    ~RelayProcess();
    RelayProcess(const RelayProcess&) = delete;
    RelayProcess& operator=(const RelayProcess&) = delete;

    bool started() const { return started_; }
    const unsigned char* publicKey() const { return publicKey_; }
    // The first output line that starts with prefix, waiting up to timeout.
    std::optional<std::string> waitLine(const std::string& prefix, std::chrono::milliseconds timeout = bound) const;

private:
    TempDir dir_;
    std::string outputPath_;
    pid_t pid_ = -1;
    int stdinFd_ = -1;
    bool started_ = false;
    unsigned char publicKey_[32] = {};
};

}  // namespace soak
