#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace qvm::test {

// Checks condition every step until it holds; false when timeout passes first.
inline bool Eventually(const std::function<bool()>& condition, std::chrono::steady_clock::duration timeout,
                       std::chrono::milliseconds step = std::chrono::milliseconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

} // namespace qvm::test
