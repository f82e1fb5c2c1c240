// The connect deadline: a server whose accept queue is full drops the SYN,
// so the TCP connect would wait for the operating system's own time-out.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/integration/harness.h"

using namespace harness;

namespace {

struct Fd {
    int fd;
    explicit Fd(int fd) : fd(fd) {}
    Fd(Fd&& other) noexcept : fd(other.fd) { other.fd = -1; }
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

sockaddr_in endpoint(const std::string& address) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(8081);
    ::inet_pton(AF_INET, address.c_str(), &where.sin_addr);
    return where;
}

// A listener that never accepts, with its queue filled by a few pending
// connects, so every further connect hangs.
std::vector<Fd> fullListener(const std::string& address) {
    std::vector<Fd> held;
    held.emplace_back(::socket(AF_INET, SOCK_STREAM, 0));
    const sockaddr_in where = endpoint(address);
    const int yes = 1;
    ::setsockopt(held[0].fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(held[0].fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 ||
        ::listen(held[0].fd, 0) != 0)
        return {};
    for (int i = 0; i < 4; ++i) {
        held.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        ::connect(held.back().fd, reinterpret_cast<const sockaddr*>(&where), sizeof where);
    }
    return held;
}

TEST(ConnectDeadline, EndsAHangingConnectWithConnectFailed) {
    const std::string address = processLoopback();
    const auto held = fullListener(address);
    ASSERT_FALSE(held.empty()) << "cannot listen on " << address;

    chat_test::Key32 anyKey{};
    anyKey[0] = 1;
    auto client = makeClient(address, anyKey);
    client->connectTimeout = std::chrono::milliseconds(500);

    testing::internal::CaptureStdout();
    EXPECT_EQ(client->connect(), Client::connectFailed);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no hello was written";
}

}  // namespace
