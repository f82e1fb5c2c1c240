// Calls of the core that a test can hold up or make fail. The integration
// binary is linked with --wrap for them (see CMakeLists.txt), so every call
// the core makes comes here first; while no test asks for more, each passes
// straight through.
#pragma once

#include <chrono>
#include <vector>

namespace wrapped {

// For its lifetime, every getaddrinfo waits until release() (or at most
// holdLimit) before it asks the system: a lookup slower than any deadline.
class HeldLookups {
public:
    static constexpr std::chrono::seconds holdLimit{5};

    HeldLookups();
    ~HeldLookups();  // releases
    HeldLookups(const HeldLookups&) = delete;
    HeldLookups& operator=(const HeldLookups&) = delete;

    void release();
    // A lookup has started and not yet given its answer.
    bool oneStillRunning() const;
    // Some lookup has given its answer since this object was made.
    bool waitAnswered(std::chrono::milliseconds timeout) const;
    // A lookup has started (and is being held) since this object was made.
    bool waitStarted(std::chrono::milliseconds timeout) const;
    // Every thread that asked for a lookup has ended, so whatever it did
    // with its answer is done.
    bool waitLookupThreadsEnded(std::chrono::milliseconds timeout) const;
};

// For its lifetime, a TCP connect that the system reports as in progress
// waits (at most holdLimit) for the connection and reports it made at once,
// as a system may for a nearby peer: the networking library then queues its
// completion instead of waiting for the socket.
class ConnectsMadeAtOnce {
public:
    static constexpr std::chrono::seconds holdLimit{5};

    ConnectsMadeAtOnce();
    ~ConnectsMadeAtOnce();
    ConnectsMadeAtOnce(const ConnectsMadeAtOnce&) = delete;
    ConnectsMadeAtOnce& operator=(const ConnectsMadeAtOnce&) = delete;
};

// For its lifetime, encrypt fails (gives its empty result) for every
// plaintext that contains `marker`.
class FailingEncryption {
public:
    explicit FailingEncryption(std::vector<unsigned char> marker);
    ~FailingEncryption();
    FailingEncryption(const FailingEncryption&) = delete;
    FailingEncryption& operator=(const FailingEncryption&) = delete;
};

}  // namespace wrapped
