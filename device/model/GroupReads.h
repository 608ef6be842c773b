#pragma once

#include "RegisterGroups.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>

namespace qvm {

// How current a value is that comes from some register groups.
struct ReadAge {
    enum class Kind {
        Fresh,   // every group was read in the latest poll
        Stale,   // one failed its latest read: the value is its last reading
        Unknown, // one was never read since the port was opened
    };
    Kind kind = Kind::Unknown;
    // Stale only: since the group read longest ago was last read.
    std::chrono::seconds age{};

    bool operator==(const ReadAge&) const = default;
};

// What is known of each register group's reads since the port was opened:
// whether its latest read succeeded, and when it last did. The worker keeps
// one as it polls; the device image keeps one of what it has decoded, so
// that a group that failed keeps the time of the reading the image holds.
class GroupReads {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Every group read at `when`: the poll of a device answering in full.
    static GroupReads AllRead(TimePoint when);

    // The worker has read one group at `when`, or failed to.
    void Record(std::size_t group, bool succeeded, TimePoint when);
    // The image has decoded the groups that `poll` read: they take its
    // times; the others failed their latest read and keep theirs.
    void Take(const GroupReads& poll);
    // The port was (re)opened: no group has been read from this device.
    void Forget() { *this = GroupReads(); }

    // The groups whose latest read succeeded.
    GroupSet Succeeded() const { return latest_; }
    bool AnyRead() const;
    // When the group was last read; nothing when never.
    std::optional<TimePoint> LastRead(std::size_t group) const { return lastRead_.at(group); }

    // A value that comes from `groups`: unknown if one of them was never
    // read, else stale if one of them failed its latest read, else fresh.
    ReadAge Of(GroupSet groups, TimePoint now) const;

private:
    std::array<std::optional<TimePoint>, kRegisterGroups.size()> lastRead_{};
    GroupSet latest_;
};

} // namespace qvm
