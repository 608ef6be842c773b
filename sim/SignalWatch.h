#pragma once

#include "UniqueFd.h"

#include <chrono>

namespace qvm::sim {

// SIGTERM and SIGINT turned into a readable file descriptor, so that the
// serving loop waits for them beside the terminal and stops cleanly; and
// SIGUSR1, which silences the --silent-slave device or lets it answer
// again, into another.
class SignalWatch {
public:
    SignalWatch(); // blocks the three signals for the process
    int Fd() const { return fd_.Get(); }
    int ToggleFd() const { return toggles_.Get(); }
    // Takes one pending SIGUSR1; false when none was pending.
    bool TakeToggle() const;
    // Waits up to `timeout`; true as soon as a stop signal is pending (it
    // stays pending for the serving loop to see).
    bool StopWithin(std::chrono::milliseconds timeout) const;

private:
    UniqueFd fd_;
    UniqueFd toggles_;
};

} // namespace qvm::sim
