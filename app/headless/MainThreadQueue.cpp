#include "MainThreadQueue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <system_error>

namespace qvm {

MainThreadQueue::MainThreadQueue()
    : mainThread_(std::this_thread::get_id()), eventFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!eventFd_.IsOpen())
        throw std::system_error(errno, std::generic_category(), "eventfd");
}

void MainThreadQueue::Post(std::function<void()> call) {
    if (OnMainThread()) {
        call();
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(eventFd_.Get(), &one, sizeof one);
}

void MainThreadQueue::Call(const std::function<void()>& call) {
    if (OnMainThread()) {
        call();
        return;
    }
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

void MainThreadQueue::RunPending(const std::function<void(const std::string&)>& report) {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t drained = read(eventFd_.Get(), &count, sizeof count);
    std::deque<std::function<void()>> calls;
    {
        const std::lock_guard lock(mutex_);
        calls.swap(calls_);
    }
    for (auto& call : calls) {
        try {
            call();
        } catch (const std::exception& e) {
            report(e.what());
        }
    }
}

} // namespace qvm
