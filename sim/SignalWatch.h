#pragma once

#include "UniqueFd.h"

#include <chrono>

namespace qvm::sim {

// SIGTERM and SIGINT turned into a readable file descriptor, so that the
// serving loop waits for them beside the terminal and stops cleanly.
class SignalWatch {
public:
    SignalWatch(); // blocks the two signals for the process
    int Fd() const { return fd_.Get(); }
    // Waits up to `timeout`; true as soon as a stop signal is pending (it
    // stays pending for the serving loop to see).
    bool StopWithin(std::chrono::milliseconds timeout) const;

private:
    UniqueFd fd_;
};

} // namespace qvm::sim
