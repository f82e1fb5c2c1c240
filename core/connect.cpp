#include <future>
#include <memory>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/client_impl.h"

using boost::asio::use_awaitable;

Client::values ClientImpl::connect() {
    // Refused without touching the network: a second attempt, or one that
    // would run with an unset server or identity.
    if (connectCalled || !serverSet || !identitySet) return connectFailed;
    connectCalled = true;

    auto result = std::make_shared<std::promise<values>>();
    std::future<values> future = result->get_future();
    auto attempt = [this, result]() -> boost::asio::awaitable<void> {
        values code = connectFailed;
        try {
            code = co_await connect_();
        } catch (...) {
            // A failure during the handshake (the server closed, reset or went
            // silent); resolve and connect failures were turned into codes.
            code = connectFailed;
        }
        result->set_value(code);
    };
    boost::asio::co_spawn(ioContext.get_executor(), std::move(attempt), boost::asio::detached);
    return future.get();
}

namespace {

// What the connect deadline may cancel. Shared with the deadline's handler,
// which can run after connect_ has moved on or ended.
struct ConnectAttempt {
    explicit ConnectAttempt(const boost::asio::any_io_executor& executor) : resolver(executor) {}
    boost::asio::ip::tcp::resolver resolver;
    boost::asio::cancellation_signal cancelConnect;
};

}  // namespace

boost::asio::awaitable<Client::values> ClientImpl::connect_() {
    auto executor = co_await boost::asio::this_coro::executor;
    auto attempt = std::make_shared<ConnectAttempt>(executor);

    // Resolution and the TCP connect together get connectTimeout; reaching it
    // cancels whichever of the two is under way. The connect is cancelled
    // through its slot, so it does not go on to the next endpoint.
    boost::asio::steady_timer deadline(executor, connectTimeout);
    deadline.async_wait([attempt](boost::system::error_code ec) {
        if (ec) return;
        attempt->resolver.cancel();
        attempt->cancelConnect.emit(boost::asio::cancellation_type::terminal);
    });
    try {
        // The whole address is the host, with no flags; an empty one reaches
        // the system resolver as no host name, which names this machine.
        auto endpoints = co_await attempt->resolver.async_resolve(serverAddress, "8081", use_awaitable);
        co_await boost::asio::async_connect(
            tcpSocket, endpoints, boost::asio::bind_cancellation_slot(attempt->cancelConnect.slot(), use_awaitable));
    } catch (const std::exception&) {
        co_return connectFailed;
    }
    deadline.cancel();

    values code = co_await handshake_();
    if (code != connected) co_return code;

    boost::asio::co_spawn(co_await boost::asio::this_coro::executor, readHandler_(), boost::asio::detached);
    boost::asio::co_spawn(co_await boost::asio::this_coro::executor, writeHandler_(), boost::asio::detached);
    co_return connected;
}
