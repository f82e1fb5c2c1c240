/*
 * Shared state that bounds a coroutine's steps. The timer's handler cancels whatever step awaiting
 * registered, and the coroutine asks passedDuringStep after each step.
 */
#include "core/deadline.h"

#include <utility>

std::shared_ptr<Deadline> Deadline::start(const boost::asio::any_io_executor& executor,
                                          std::chrono::steady_clock::duration bound) {
    auto deadline = std::make_shared<Deadline>(executor);
    deadline->timer.expires_after(bound);
    // The handler holds the shared pointer, so the state outlives the coroutine until the wait
    // completes.
    deadline->timer.async_wait([deadline](boost::system::error_code ec) {
        // A cancelled wait, or one that expired as the last step ended.
        if (ec || deadline->finished) return;
        deadline->passed = true;
        if (auto cancel = std::exchange(deadline->cancelStep, nullptr)) cancel();
    });
    return deadline;
}

Deadline::Deadline(const boost::asio::any_io_executor& executor) : timer(executor) {}

bool Deadline::awaiting(std::function<void()> cancel) {
    if (passed) return false;
    cancelStep = std::move(cancel);
    return true;
}

bool Deadline::passedDuringStep() {
    // Dropping the cancel first means a later expiry cannot touch a finished step.
    cancelStep = nullptr;
    return passed;
}

void Deadline::finish() {
    finished = true;
    cancelStep = nullptr;
    timer.cancel();
}
