/*
 * The thread that constructs the queue counts as the main thread. Other threads append calls under
 * the mutex and wake it, and Call also waits until its call has run. The main thread waits with
 * WaitFor and drains everything queued with RunPending.
 */
#include "MainThreadQueue.h"

#include <exception>

namespace qvm {

MainThreadQueue::MainThreadQueue() : mainThread_(std::this_thread::get_id()) {}

void MainThreadQueue::Post(std::function<void()> call) {
    // On the main thread the call runs at once, ahead of any still queued; this also keeps Call
    // from waiting on itself.
    if (OnMainThread()) {
        call();
        return;
    }
    const std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    posted_.notify_one();
}

void MainThreadQueue::Call(const std::function<void()>& call) {
    if (OnMainThread()) {
        call();
        return;
    }
    // Both live on the caller's stack; finished is set under mutex_, so the wait below cannot miss
    // it.
    bool finished = false;
    std::exception_ptr failure;
    Post([&] {
        try {
            call();
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard lock(mutex_);
        finished = true;
        done_.notify_all();
    });
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return finished; });
    lock.unlock();
    if (failure)
        std::rethrow_exception(failure);
}

bool MainThreadQueue::WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // True as soon as a call is pending, even before the timeout; false when the timeout passes
    // with none.
    return posted_.wait_for(lock, timeout, [this] { return !calls_.empty(); });
}

void MainThreadQueue::RunPending(const std::function<void(const std::string&)>& report) {
    std::deque<std::function<void()>> calls;
    {
        const std::lock_guard lock(mutex_);
        // Calls are taken out under the lock but run outside it, so the worker can post while they
        // run; those new calls wait for the next RunPending.
        calls.swap(calls_);
    }
    for (auto& call : calls) {
        try {
            call();
        } catch (const std::exception& e) {
            // A failing call is reported, and the calls after it still run.
            report(e.what());
        }
    }
}

} // namespace qvm
