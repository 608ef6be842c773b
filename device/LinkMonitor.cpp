/*
 * Each update and the copy that State returns take one lock, so a reader gets the statistics and
 * flags from one moment.
 */
#include "LinkMonitor.h"

#include <utility>

namespace qvm {

void LinkMonitor::Record(TransactionOutcome outcome) {
    std::lock_guard lock(mutex_);
    state_.statistics.Record(outcome);
    // NotSent means nothing reached the line, so it leaves deviceAnswers alone; any other failure
    // clears it until FullPollDecoded sets it again.
    if (outcome != TransactionOutcome::Ok && outcome != TransactionOutcome::NotSent)
        state_.deviceAnswers = false;
}

void LinkMonitor::DeviceFound(std::string portName, std::uint8_t slave) {
    std::lock_guard lock(mutex_);
    state_.portName = std::move(portName);
    state_.slave = slave;
}

void LinkMonitor::FullPollDecoded(std::chrono::system_clock::time_point when) {
    std::lock_guard lock(mutex_);
    state_.deviceAnswers = true;
    state_.lastFullPoll = when;
}

LinkState LinkMonitor::State() const {
    std::lock_guard lock(mutex_);
    return state_;
}

} // namespace qvm
