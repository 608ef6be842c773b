/*
 * Holds pending register writes under one mutex, at most kCapacity of them, handed out oldest
 * first: Push to a register already queued only replaces that write's value, keeping its place and
 * ticket, and refuses a new register when full, while Take pops the front.
 */
#include "WriteQueue.h"

#include <algorithm>

namespace qvm {

WriteQueue::Result WriteQueue::Push(RegisterWrite write) {
    std::lock_guard lock(mutex_);
    const auto same = std::find_if(writes_.begin(), writes_.end(), [&](const RegisterWrite& w) {
        return w.WriteRegister == write.WriteRegister;
    });
    if (same != writes_.end()) {
        same->WriteValue = write.WriteValue;
        return Result::Replaced;
    }
    if (writes_.size() >= kCapacity)
        return Result::Full;
    writes_.push_back(write);
    return Result::Queued;
}

std::optional<RegisterWrite> WriteQueue::Take() {
    std::lock_guard lock(mutex_);
    if (writes_.empty())
        return std::nullopt;
    const RegisterWrite front = writes_.front();
    writes_.pop_front();
    return front;
}

bool WriteQueue::WriteRequest() const {
    std::lock_guard lock(mutex_);
    return !writes_.empty();
}

std::size_t WriteQueue::Size() const {
    std::lock_guard lock(mutex_);
    return writes_.size();
}

} // namespace qvm
