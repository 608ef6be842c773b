#pragma once

#include "MainThreadQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace qvm::test {

// The main thread's part for a worker run in-process: runs the worker's
// calls until done holds; false after timeout.
inline bool ServeUntil(MainThreadQueue& queue, const std::function<bool()>& done, std::chrono::seconds timeout) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        if (queue.WaitFor(20ms))
            queue.RunPending([](const std::string& failure) { ADD_FAILURE() << failure; });
    }
    return true;
}

} // namespace qvm::test
