/*
 * Updates the shared link state under its mutex; Record also keeps a ring of the last
 * kRecentRequests outcomes, so recentLost counts only losses still inside that window.
 */
#include "LinkMonitor.h"

#include <utility>

namespace qvm {

void LinkMonitor::Record(TransactionOutcome outcome, LinkState::TimePoint when) {
    using enum TransactionOutcome;
    std::lock_guard lock(mutex_);
    state_.statistics.Record(outcome);
    // Nothing went on the wire: no reply could be lost.
    if (outcome == NotSent || outcome == NoPort)
        return;
    const bool answered = outcome == Ok || outcome == Exception;
    if (answered)
        state_.lastAnswer = when;
    // The port failed: the device hung up or went away, whatever it said
    // before.
    if (outcome == PlatformFailure)
        state_.lastAnswer.reset();
    // Until 100 requests the window grows; after that, the slot about to be overwritten takes its
    // loss out of the count, so request 101 replaces request 1's.
    if (state_.recentRequests < LinkState::kRecentRequests)
        ++state_.recentRequests;
    else if (lost_.test(next_))
        --state_.recentLost;
    // Timeouts, bad CRCs, stray answers and port failures count as lost; only Ok and Exception
    // count as answered.
    lost_.set(next_, !answered);
    if (!answered)
        ++state_.recentLost;
    next_ = (next_ + 1) % LinkState::kRecentRequests;
}

void LinkMonitor::DeviceFound(std::string portName, std::uint8_t slave) {
    std::lock_guard lock(mutex_);
    state_.portName = std::move(portName);
    state_.slave = slave;
    state_.polled = false;
}

void LinkMonitor::DevicePolled(std::string portName, std::uint8_t slave) {
    std::lock_guard lock(mutex_);
    state_.portName = std::move(portName);
    state_.slave = slave;
    state_.polled = true;
}

void LinkMonitor::FullPollDecoded(std::chrono::system_clock::time_point when) {
    std::lock_guard lock(mutex_);
    state_.lastFullPoll = when;
}

LinkState LinkMonitor::State() const {
    std::lock_guard lock(mutex_);
    return state_;
}

} // namespace qvm
