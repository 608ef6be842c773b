#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace qvm {

// Calls that other threads hand to the main thread, run there in the order
// they were handed over. The main thread waits for them with WaitFor.
class MainThreadQueue {
public:
    MainThreadQueue(); // the constructing thread is the main thread

    // Runs call on the main thread without waiting for it; at once when
    // already there.
    void Post(std::function<void()> call);
    // Runs call on the main thread and returns when it has finished; at once
    // when already there. An exception escaping call is passed on here.
    void Call(const std::function<void()>& call);

    // On the main thread: runs the calls waiting now. A failure escaping a
    // posted call goes to report, and the calls after it still run.
    void RunPending(const std::function<void(const std::string&)>& report);
    // On the main thread: waits at most timeout for calls to run; true when
    // calls are waiting.
    bool WaitFor(std::chrono::milliseconds timeout);
    bool OnMainThread() const { return std::this_thread::get_id() == mainThread_; }

private:
    std::thread::id mainThread_;
    std::mutex mutex_;
    std::condition_variable posted_;
    std::condition_variable done_;
    std::deque<std::function<void()>> calls_;
};

} // namespace qvm
