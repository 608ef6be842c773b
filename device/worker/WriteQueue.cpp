/*
 * A register-write queue with every member guarded by one mutex. Push gives each
 * slave-and-register pair at most one place: a newer value overwrites the waiting one and renews
 * its time. The worker takes writes oldest first with Take and reports each result through
 * Finished. TakeExpired drops and counts as failed the writes accepted longer ago than the given
 * lifetime.
 */
#include "WriteQueue.h"

#include <algorithm>

namespace qvm {

WriteQueue::WriteQueue(Clock clock) : clock_(std::move(clock)) {}

WriteQueue::Result WriteQueue::Push(RegisterWrite write) {
    // The clock is read before the lock is taken, so a slow clock callback does not hold the
    // mutex.
    const auto now = clock_();
    std::lock_guard lock(mutex_);
    const auto same = std::find_if(writes_.begin(), writes_.end(),
                                   [&](const Waiting& w) { return w.write.slave == write.slave && w.write.WriteRegister == write.WriteRegister; });
    if (same != writes_.end()) {
        same->write = write;
        same->accepted = now;
        ++counts_.accepted;
        return Result::Replaced;
    }
    // Capacity is checked only for a new pair, so a replacement succeeds even when the queue is
    // full.
    if (writes_.size() >= kCapacity)
        return Result::Full;
    writes_.push_back({write, now});
    ++counts_.accepted;
    return Result::Queued;
}

std::optional<RegisterWrite> WriteQueue::Take() {
    std::lock_guard lock(mutex_);
    if (writes_.empty())
        return std::nullopt;
    const RegisterWrite front = writes_.front().write;
    writes_.pop_front();
    return front;
}

std::vector<RegisterWrite> WriteQueue::TakeExpired(std::chrono::steady_clock::duration lifetime) {
    // The comparison is strict: a write accepted exactly one lifetime ago stays.
    const auto acceptedBefore = clock_() - lifetime;
    std::lock_guard lock(mutex_);
    std::vector<RegisterWrite> expired;
    for (const Waiting& w : writes_) {
        if (w.accepted < acceptedBefore)
            expired.push_back(w.write);
    }
    // The same cutoff serves both passes, so every write returned is also removed.
    std::erase_if(writes_, [&](const Waiting& w) { return w.accepted < acceptedBefore; });
    counts_.failed += expired.size();
    return expired;
}

void WriteQueue::Finished(bool written) {
    std::lock_guard lock(mutex_);
    ++(written ? counts_.written : counts_.failed);
}

bool WriteQueue::WriteRequest() const {
    std::lock_guard lock(mutex_);
    return !writes_.empty();
}

std::size_t WriteQueue::Size() const {
    std::lock_guard lock(mutex_);
    return writes_.size();
}

WriteCounts WriteQueue::Counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
}

} // namespace qvm
