/*
 * Runs worker-thread calls on the main thread through the post function. A promise blocks the
 * worker until the call ends or throws, and the calls are queued in order while held.
 */
#include "SynchronizedCalls.h"

#include <exception>
#include <future>
#include <utility>

namespace qvm {

void SynchronizedCalls::Synchronize(const std::function<void()>& call) {
    std::promise<void> done;
    // The call and the promise live on the worker's stack, and capturing them by reference depends
    // on the get() below blocking until the main thread has set the promise.
    post_([this, &call, &done] {
        RunOrHold([&call, &done] {
            try {
                call();
                done.set_value();
            } catch (...) {
                done.set_exception(std::current_exception());
            }
        });
    });
    done.get_future().get();
}

void SynchronizedCalls::Release() {
    // The flag is cleared first, and exchange empties the queue before the held calls run, so
    // calls arriving during the release run at once instead of being held again.
    holding_ = false;
    for (auto& call : std::exchange(held_, {}))
        call();
}

void SynchronizedCalls::RunOrHold(std::function<void()> call) {
    if (holding_)
        held_.push_back(std::move(call));
    else
        call();
}

} // namespace qvm
