// A name lookup on a thread of its own that nobody joins. The networking
// library's asynchronous resolve runs getaddrinfo on an internal thread that
// is joined when the io_context is destroyed, so a lookup that hangs would
// hold up the client's destruction; here it holds up only its own thread,
// which ends whenever getaddrinfo returns (or with the process).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

class NameLookup {
public:
    using Answer = std::function<void(boost::system::error_code, boost::asio::ip::tcp::resolver::results_type)>;

    // Looks up host (no host name at all when empty) and service for a TCP
    // stream, with no flags and any address family. The answer is posted to
    // executor unless abandon() came first. Throws when no thread can start.
    NameLookup(const boost::asio::any_io_executor& executor, const std::string& host, const std::string& service,
               Answer answer);
    ~NameLookup();  // abandons
    NameLookup(const NameLookup&) = delete;
    NameLookup& operator=(const NameLookup&) = delete;

    // From here on the answer is never posted, and the lookup's thread holds
    // neither the executor nor the answer handler: once this has returned,
    // the io_context may go. Call it on the thread that runs the executor, or
    // once that thread has ended: the handler is released here.
    void abandon();

private:
    struct Shared;
    std::shared_ptr<Shared> shared;
};
