/*
 * Owns a socket descriptor and opens IPv4 listeners on the chat port 8081. listenOn returns an
 * invalid OwnedSocket when socket, bind or listen fails, and closes the descriptor in the last two
 * cases.
 */
#include "tests/support/socket.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test_support {

OwnedSocket& OwnedSocket::operator=(OwnedSocket&& other) noexcept {
    if (this != &other) {
        // The descriptor held before is closed before taking the other's. The self check keeps a
        // self-move from closing the descriptor it would then keep.
        reset();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void OwnedSocket::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

sockaddr_in chatEndpoint(const std::string& address) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(8081);
    ::inet_pton(AF_INET, address.c_str(), &where.sin_addr);
    return where;
}

OwnedSocket listenOn(const std::string& address, int backlog) {
    OwnedSocket listener(::socket(AF_INET, SOCK_STREAM, 0));
    if (!listener.valid()) return listener;
    const sockaddr_in where = chatEndpoint(address);
    // SO_REUSEADDR lets a test bind the port again soon after an earlier listener on it closed.
    const int yes = 1;
    ::setsockopt(listener.fd(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(listener.fd(), reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 ||
        ::listen(listener.fd(), backlog) != 0)
        listener.reset();
    return listener;
}

}  // namespace test_support
