#pragma once

#include "RegisterGroups.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace qvm {

// The groups that hold the live readings and the relays' states: read from
// every present device at the start of each cycle.
inline constexpr GroupSet kReadingGroups{0b111}; // "0", "10", "SET_100_116"
// The request that asks an absent device whether it is back: the shortest
// read there is, the temperature's.
inline constexpr std::size_t kRetryGroup = 0;

// How the plan paces itself; the defaults are the program's.
struct PlanTiming {
    using ms = std::chrono::milliseconds;
    ms cycle{1000};         // from the start of one cycle's readings to the next
    ms firstRetry{1000};    // an absent device is asked again after this pause,
    ms longestRetry{60000}; // doubled after each silent try, up to this one
};

// Which transaction the worker makes next on a line with several devices.
// Each cycle asks first for the readings of every present device (a device
// whose version is not known yet tells it first), then asks each absent
// device whose pause has ended whether it is back (one short read), then
// reads the settings groups of all present devices in turn, carrying on
// where the last cycle stopped, for as long as the cycle lasts: every
// group at most once a cycle, and at least one a cycle, so that settings
// are refreshed even on a line too slow for the readings alone.
//
// A device that gives nothing at all is absent from then on: its remaining
// requests of the cycle are dropped, and it is asked again after growing
// pauses. So a dead device costs the others one reply timeout in a cycle
// at most. One whose reply came spoilt (after the worker asked again) is
// asked nothing more in that cycle, so that a device that answers only
// garbage costs the others the waits of one request a cycle. Pure logic:
// the caller gives the time.
class PollPlan {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    struct Step {
        enum class Kind { Version, Group, Retry };
        std::uint8_t slave = 0;
        Kind kind = Kind::Group;
        std::size_t group = 0; // Group and Retry: the place in kRegisterGroups

        bool operator==(const Step&) const = default;
    };
    // How a step ended: an answer (a refusal too), a reply lost or spoilt
    // on the line, or nothing at all.
    enum class Reply { Answered, Spoilt, Silent };
    // What a step's end changed about its device.
    enum class Change { None, StoppedAnswering, AnswersAgain };

    explicit PollPlan(PlanTiming timing = {}) : timing_(timing) {}

    // The devices polled from now on, in order. A device listed before keeps
    // its state; a new one is present and tells its version first.
    void SetSlaves(const std::vector<std::uint8_t>& slaves);
    const std::vector<std::uint8_t>& Slaves() const { return slaves_; }

    // The next transaction at `now`; nothing while the cycle's work is done
    // (then the next starts at NextCycle()).
    std::optional<Step> Next(TimePoint now);
    TimePoint NextCycle() const { return nextCycle_; }
    // The step Next gave last has ended at `now`.
    Change Done(const Step& step, Reply reply, TimePoint now);

    // A group written to: read back before the other settings.
    void ReadSoon(std::uint8_t slave, std::size_t group);

    bool Absent(std::uint8_t slave) const;
    // The pause after which an absent device is asked again; nothing for a
    // present one or one not listed.
    std::optional<std::chrono::milliseconds> RetryPause(std::uint8_t slave) const;

private:
    struct Device {
        std::uint8_t slave = 0;
        bool absent = false;
        bool versionKnown = false;
        std::chrono::milliseconds pause{};
        TimePoint retryAt{};
        GroupSet settingsThisCycle; // read in the current cycle
        bool doneThisCycle = false; // its reply came spoilt in the current cycle
    };

    Device* Find(std::uint8_t slave);
    const Device* Find(std::uint8_t slave) const;
    void StartCycle(TimePoint now);
    std::optional<Step> NextSetting(TimePoint now);
    void MarkAbsent(Device& device, TimePoint now);
    // Drops the device's requests still queued in this cycle.
    void DropQueued(const Device& device);

    PlanTiming timing_;
    std::vector<std::uint8_t> slaves_;
    std::vector<Device> devices_;
    std::deque<Step> queue_; // the cycle's readings and retries still to make
    std::deque<Step> soon_;  // read-backs of writes
    bool cycleStarted_ = false;
    TimePoint cycleEnd_{};
    TimePoint nextCycle_{};
    std::size_t settingsDone_ = 0; // this cycle
    // Where the round-robin over (device, group) stands.
    std::size_t cursorDevice_ = 0;
    std::size_t cursorGroup_ = 0;
};

} // namespace qvm
