// POSIX sockets for tests that need more control than a TestServer gives:
// a listener that never accepts, a peer that never reads.
#pragma once

#include <netinet/in.h>

#include <string>

namespace test_support {

// A socket descriptor, closed when it goes out of scope.
class OwnedSocket {
public:
    explicit OwnedSocket(int fd = -1) : fd_(fd) {}
    OwnedSocket(OwnedSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    OwnedSocket& operator=(OwnedSocket&& other) noexcept;
    ~OwnedSocket() { reset(); }

    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset();

private:
    int fd_;
};

// address (IPv4 text) at the chat port, 8081.
sockaddr_in chatEndpoint(const std::string& address);

// A socket listening on address:8081 with the given backlog, or an invalid
// one when that failed.
OwnedSocket listenOn(const std::string& address, int backlog);

}  // namespace test_support
