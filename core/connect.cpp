#include <memory>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include "core/client_impl.h"
#include "core/deadline.h"
#include "core/name_lookup.h"

using boost::asio::use_awaitable;

Client::values ClientImpl::connect() {
    // Refused without touching the network: a second attempt, or one that
    // would run with an unset server or identity.
    if (connectCalled || !serverSet || !identitySet) return connectFailed;
    connectCalled = true;

    auto attempt = [this]() -> boost::asio::awaitable<values> {
        values code = connectFailed;
        try {
            code = co_await connect_();
        } catch (...) {
            // A failure during the handshake (the server closed, reset or went
            // silent); resolve and connect failures were turned into codes.
        }
        co_return code;
    };
    return boost::asio::co_spawn(ioContext, std::move(attempt), boost::asio::use_future).get();
}

namespace {

// What one attempt's lookup and connect leave for each other and for the
// deadline. Shared with the lookup's answer, which can arrive in the same
// pass as the deadline, after connect_ has given up on it.
struct ConnectAttempt {
    explicit ConnectAttempt(const boost::asio::any_io_executor& executor)
        : resolved(executor, std::chrono::steady_clock::time_point::max()) {}
    boost::asio::steady_timer resolved;  // its wait ends when the lookup answers (or the deadline passes)
    boost::system::error_code lookupError = boost::asio::error::operation_aborted;
    boost::asio::ip::tcp::resolver::results_type endpoints;
    boost::asio::cancellation_signal cancelConnect;
};

}  // namespace

boost::asio::awaitable<Client::values> ClientImpl::connect_() {
    auto executor = co_await boost::asio::this_coro::executor;
    auto attempt = std::make_shared<ConnectAttempt>(executor);

    // The lookup and the TCP connect together get connectTimeout. Once it has
    // passed, the attempt ends with connectFailed whichever step it is in, and
    // no connection is opened after it.
    auto deadline = Deadline::start(executor, connectTimeout);
    bool reached = false;
    try {
        // The whole address is the host, with no flags; an empty one reaches
        // the system resolver as no host name, which names this machine. The
        // attempt waits for the answer, not for the lookup, so the deadline
        // ends it even while getaddrinfo still runs; a later answer is
        // dropped once the lookup is abandoned, here or when the frame goes.
        using Endpoints = boost::asio::ip::tcp::resolver::results_type;
        NameLookup lookup(executor, serverAddress, "8081", [attempt](boost::system::error_code ec, Endpoints results) {
            attempt->lookupError = ec;
            attempt->endpoints = std::move(results);
            attempt->resolved.cancel();
        });
        deadline->awaiting([attempt] { attempt->resolved.cancel(); });
        boost::system::error_code waitResult;
        co_await attempt->resolved.async_wait(boost::asio::redirect_error(use_awaitable, waitResult));
        lookup.abandon();
        // Cancelled through its slot, so that it does not go on to the next endpoint.
        if (!deadline->passedDuringStep() && !attempt->lookupError &&
            deadline->awaiting([attempt] { attempt->cancelConnect.emit(boost::asio::cancellation_type::terminal); })) {
            co_await boost::asio::async_connect(
                tcpSocket, attempt->endpoints,
                boost::asio::bind_cancellation_slot(attempt->cancelConnect.slot(), use_awaitable));
            reached = true;
        }
    } catch (const std::exception&) {
        // No endpoint accepted, the list was empty, memory ran out.
    }
    if (deadline->passedDuringStep() && reached) {
        // Connected in the same pass as the deadline: too late to be used.
        boost::system::error_code ignored;
        tcpSocket.close(ignored);
        reached = false;
    }
    deadline->finish();
    if (!reached) co_return connectFailed;

    values code = co_await handshake_();
    if (code != connected) co_return code;

    boost::asio::co_spawn(co_await boost::asio::this_coro::executor, readHandler_(), boost::asio::detached);
    boost::asio::co_spawn(co_await boost::asio::this_coro::executor, writeHandler_(), boost::asio::detached);
    co_return connected;
}
