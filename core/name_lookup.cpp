#include "core/name_lookup.h"

#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

// What the lookup's thread and the attempt share. The thread delivers under
// the mutex, so abandon() either waits for a post under way or makes sure
// none follows.
struct NameLookup::Shared {
    std::mutex mutex;
    std::optional<boost::asio::any_io_executor> deliverTo;
    Answer answer;
};

NameLookup::NameLookup(const boost::asio::any_io_executor& executor, const std::string& host,
                       const std::string& service, Answer answer)
    : shared(std::make_shared<Shared>()) {
    shared->deliverTo = executor;
    shared->answer = std::move(answer);
    std::thread([shared = shared, host, service] {
        try {
            // The synchronous resolve runs getaddrinfo on this thread; its
            // io_context starts no thread and is seen by nobody else, so it
            // holds up nothing but this thread. An empty host goes to the
            // system as no host name at all.
            boost::asio::io_context lookupContext;
            boost::asio::ip::tcp::resolver resolver(lookupContext);
            boost::system::error_code error;
            auto results = resolver.resolve(host, service, error);

            std::lock_guard lock(shared->mutex);
            if (!shared->deliverTo) return;
            boost::asio::post(*shared->deliverTo, [answer = std::move(shared->answer), error,
                                                   results = std::move(results)]() mutable {
                answer(error, std::move(results));
            });
            shared->deliverTo.reset();
        } catch (const std::exception&) {
            // Out of memory while resolving or posting: no answer, and the
            // attempt ends at its deadline.
        }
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
