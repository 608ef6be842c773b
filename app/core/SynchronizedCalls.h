#pragma once

#include <functional>
#include <vector>

namespace qvm {

// The worker's synchronised calls as a window's main thread runs them: each
// call is posted to the main thread and the worker waits for its end. While
// held (the close pause), the calls wait and run in order once released.
class SynchronizedCalls {
public:
    // Runs one operation on the main thread after every one posted before it.
    using Post = std::function<void(std::function<void()>)>;

    explicit SynchronizedCalls(Post post) : post_(std::move(post)) {}

    // Worker thread: runs call on the main thread and returns when it has
    // finished, passing on what it threw.
    void Synchronize(const std::function<void()>& call);

    // Main thread only.
    void Hold() { holding_ = true; }
    void Release();

private:
    void RunOrHold(std::function<void()> call);

    Post post_;
    bool holding_ = false;
    std::vector<std::function<void()>> held_;
};

} // namespace qvm
