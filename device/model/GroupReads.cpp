/*
 * Keeps two things per group. latest_ says whether the latest read succeeded, and lastRead_ holds
 * the time of the last success, which a failure leaves alone.
 */
#include "GroupReads.h"

#include <algorithm>

namespace qvm {

GroupReads GroupReads::AllRead(TimePoint when) {
    GroupReads reads;
    for (std::size_t g = 0; g < kRegisterGroups.size(); ++g)
        reads.Record(g, true, when);
    return reads;
}

void GroupReads::Record(std::size_t group, bool succeeded, TimePoint when) {
    latest_.set(group, succeeded);
    if (succeeded)
        lastRead_.at(group) = when;
}

void GroupReads::Take(const GroupReads& poll) {
    // Only the groups the poll read take its time. A failed group keeps this object's older time,
    // which is the reading the image still holds.
    for (std::size_t g = 0; g < lastRead_.size(); ++g)
        if (poll.latest_.test(g))
            lastRead_[g] = poll.lastRead_[g];
    latest_ = poll.latest_;
}

bool GroupReads::AnyRead() const {
    return std::any_of(lastRead_.begin(), lastRead_.end(), [](const auto& when) { return when.has_value(); });
}

ReadAge GroupReads::Of(GroupSet groups, TimePoint now) const {
    ReadAge read{ReadAge::Kind::Fresh};
    std::chrono::seconds oldest{};
    for (std::size_t g = 0; g < lastRead_.size(); ++g) {
        if (!groups.test(g))
            continue;
        // A group never read makes the result a default ReadAge, which is Unknown.
        if (!lastRead_[g])
            return {};
        if (!latest_.test(g))
            read.kind = ReadAge::Kind::Stale;
        // The age is that of the oldest group in the set, floored to seconds: groups read 2.7 s
        // and 9.4 s ago give 9 s. Only a stale result reports it.
        oldest = std::max(oldest, std::chrono::floor<std::chrono::seconds>(now - *lastRead_[g]));
    }
    if (read.kind == ReadAge::Kind::Stale)
        read.age = oldest;
    return read;
}

} // namespace qvm
