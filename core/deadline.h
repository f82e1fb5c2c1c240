// A bound on the awaited steps of a coroutine: the connect attempt's resolve
// and TCP connect, the handshake's wait for the reply.
//
// The timer's handler and the coroutine share this state, because neither
// can rely on the other's timing: the handler can run in the same pass of the
// io thread as a step's completion, after the coroutine has moved on, or
// after it has ended. So the handler acts only on a step that is still
// awaited, and the coroutine asks after every step whether the bound passed
// while it waited, whatever the step's own outcome.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

class Deadline {
public:
    // Starts the timer; used on the io thread only, like everything here.
    static std::shared_ptr<Deadline> start(const boost::asio::any_io_executor& executor,
                                           std::chrono::steady_clock::duration bound);

    // Before a step is awaited: what reaching the bound does to it. If the
    // bound has already passed, the step must not start (returns false).
    bool awaiting(std::function<void()> cancelStep);
    // After the step completed, whichever way: true when the bound passed
    // while it was awaited, so that its outcome must not count.
    bool passedDuringStep();
    // No step is left to bound: the timer is cancelled, and a handler that
    // is already on its way does nothing.
    void finish();

    explicit Deadline(const boost::asio::any_io_executor& executor);

private:
    boost::asio::steady_timer timer;
    bool passed = false;
    bool finished = false;
    std::function<void()> cancelStep;
};
