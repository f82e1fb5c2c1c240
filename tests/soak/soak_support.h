// Shared pieces of the soak and misbehaving-server tests: a loopback address
// of this process's own, the relay program as a child process, the client
// core with bounded waits, and what /proc says about this process.
#pragma once

#include <chrono>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "core/client_impl.h"
#include "tests/support/polling.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace soak {

using namespace std::chrono_literals;
using namespace test_support;  // bound, readNext, bytesOf, ScopedEnv, TempDir

// Derived from the pid, so tests running side by side in their own processes
// never share a server; 127.192.0.0/10 is left to these tests alone.
std::string processLoopback();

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

// A client made through the factory, with a fresh identity, aimed at address.
struct CoreClient {
    std::unique_ptr<Client> owner;
    ClientImpl* impl = nullptr;
    unsigned char publicKey[32] = {};
    unsigned char secretKey[64] = {};
};
CoreClient makeClient(const std::string& address, const unsigned char* serverKey);

// Runs fn on the client's io thread, where the counters live; false if the
// io thread did not answer in time.
bool onIoThread(ClientImpl& client, std::function<void()> fn);
std::optional<std::uint64_t> counter(ClientImpl& client, unsigned char (ClientImpl::*nonce)[24]);

}  // namespace soak
