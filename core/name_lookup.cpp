#include "core/name_lookup.h"

#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

// What the lookup's thread and the attempt share. The thread delivers under
// the mutex, so abandon() either waits for a post under way or makes sure
// none follows.
struct NameLookup::Shared {
    std::mutex mutex;
    std::optional<boost::asio::any_io_executor> deliverTo;
    Answer answer;
};

namespace {

struct AddressList {
    addrinfo* first = nullptr;
    ~AddressList() {
        if (first != nullptr) ::freeaddrinfo(first);
    }
};

}  // namespace

NameLookup::NameLookup(const boost::asio::any_io_executor& executor, const std::string& host,
                       const std::string& service, Answer answer)
    : shared(std::make_shared<Shared>()) {
    shared->deliverTo = executor;
    shared->answer = std::move(answer);
    std::thread([shared = shared, host, service] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        AddressList list;
        const int failure = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &list.first);

        boost::system::error_code error;
        boost::asio::ip::tcp::resolver::results_type results;
        if (failure != 0) {
            // The attempt needs only to know that the name did not resolve.
            error = boost::asio::error::host_not_found;
        } else {
            results = boost::asio::ip::tcp::resolver::results_type::create(list.first, host, service);
        }
        std::lock_guard lock(shared->mutex);
        if (!shared->deliverTo) return;
        try {
            boost::asio::post(*shared->deliverTo, [answer = std::move(shared->answer), error,
                                                   results = std::move(results)]() mutable {
                answer(error, std::move(results));
            });
        } catch (...) {
            // Out of memory: no answer, and the attempt ends at its deadline.
        }
        shared->deliverTo.reset();
    }).detach();
}

NameLookup::~NameLookup() {
    abandon();
}

void NameLookup::abandon() {
    Answer dropped;
    {
        std::lock_guard lock(shared->mutex);
        shared->deliverTo.reset();
        dropped = std::move(shared->answer);
    }
    // dropped, and whatever it holds, goes here on the executor's thread.
}
