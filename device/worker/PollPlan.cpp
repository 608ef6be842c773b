/*
 * Carries out the schedule described in PollPlan.h. SetSlaves rebuilds the device list and keeps
 * each listed device's state. Next hands out one step at a time: write read-backs first, then the
 * cycle's queue of readings and retries, then one settings group from a round-robin that carries
 * over between cycles. Done feeds each step's reply back into its device's flags and retry pause.
 * StartCycle fills the queue when Next is first called at or after nextCycle_. A cycle ends when
 * Next finds nothing left, and the clock always comes from the caller.
 */
#include "PollPlan.h"

#include <algorithm>

namespace qvm {

// A slave listed twice is kept once, at its first place: {3, 5, 3} lists 3 then 5. A device
// already in devices_ keeps its copy (absence, pause, version flag), and a new one starts present
// with its version unknown.
void PollPlan::SetSlaves(const std::vector<std::uint8_t>& slaves) {
    std::vector<Device> devices;
    std::vector<std::uint8_t> listed;
    for (const std::uint8_t slave : slaves) {
        if (std::find(listed.begin(), listed.end(), slave) != listed.end())
            continue;
        listed.push_back(slave);
        const Device* kept = Find(slave);
        Device fresh;
        fresh.slave = slave;
        devices.push_back(kept ? *kept : fresh);
    }
    devices_ = std::move(devices);
    slaves_ = std::move(listed);
    // Steps waiting for devices no longer listed are dropped, so Next never hands out a step whose
    // Done would find no device.
    const auto gone = [this](const Step& s) { return Find(s.slave) == nullptr; };
    std::erase_if(queue_, gone);
    std::erase_if(soon_, gone);
    // The cursor indexes devices_. If the list shrank below it, the round-robin restarts at the
    // first device and group so NextSetting stays in range.
    if (cursorDevice_ >= devices_.size()) {
        cursorDevice_ = 0;
        cursorGroup_ = 0;
    }
}

// Precedence is read-backs of writes, then the cycle's queue, then one settings group.
std::optional<PollPlan::Step> PollPlan::Next(TimePoint now) {
    // Called too early, it gives nothing; the caller waits until NextCycle().
    if (!cycleStarted_) {
        if (now < nextCycle_)
            return std::nullopt;
        StartCycle(now);
    }
    if (!soon_.empty()) {
        const Step step = soon_.front();
        soon_.pop_front();
        return step;
    }
    if (!queue_.empty()) {
        const Step step = queue_.front();
        queue_.pop_front();
        return step;
    }
    if (const auto setting = NextSetting(now))
        return setting;
    // The cycle is over. The next starts at cycleEnd_, or at once if this one already overran it.
    cycleStarted_ = false;
    nextCycle_ = std::max(cycleEnd_, now);
    return std::nullopt;
}

PollPlan::Change PollPlan::Done(const Step& step, Reply reply, TimePoint now) {
    Device* device = Find(step.slave);
    if (!device)
        return Change::None;
    // Only absent devices get Retry steps. An answer makes the device present again, and clearing
    // versionKnown queues a version read at its next cycle.
    if (step.kind == Step::Kind::Retry) {
        if (reply == Reply::Answered) {
            device->absent = false;
            device->versionKnown = false; // it may be another device now
            return Change::AnswersAgain;
        }
        // A silent retry doubles the pause, capped at longestRetry. With 1000 and 60000 ms the
        // pauses run 1, 2, 4, 8, 16, 32, then 60 s.
        device->pause = std::min(device->pause * 2, timing_.longestRetry);
        device->retryAt = now + device->pause;
        return Change::None;
    }
    // A step taken before the device went absent changes nothing.
    if (device->absent)
        return Change::None;
    // Any silence outside a retry marks the device absent at once, so it costs at most one reply
    // timeout this cycle.
    if (reply == Reply::Silent) {
        MarkAbsent(*device, now);
        return Change::StoppedAnswering;
    }
    // doneThisCycle makes NextSetting skip the device's settings until StartCycle clears it; its
    // queued readings and read-backs go too.
    if (reply == Reply::Spoilt) {
        device->doneThisCycle = true;
        DropQueued(*device);
    }
    // A spoilt version reply leaves versionKnown false, so the version is queued again next cycle.
    if (step.kind == Step::Kind::Version && reply == Reply::Answered)
        device->versionKnown = true;
    return Change::None;
}

// Repeated writes to one group give a single read-back. The read-back does not mark the group in
// settingsThisCycle, so the group may still be read again by the round-robin.
void PollPlan::ReadSoon(std::uint8_t slave, std::size_t group) {
    const Device* device = Find(slave);
    const Step step{slave, Step::Kind::Group, group};
    if (device && !device->absent && std::find(soon_.begin(), soon_.end(), step) == soon_.end())
        soon_.push_back(step);
}

bool PollPlan::Absent(std::uint8_t slave) const {
    const Device* device = Find(slave);
    return device && device->absent;
}

std::optional<std::chrono::milliseconds> PollPlan::RetryPause(std::uint8_t slave) const {
    const Device* device = Find(slave);
    if (!device || !device->absent)
        return std::nullopt;
    return device->pause;
}

// A linear search. The pointer holds only until SetSlaves replaces devices_.
PollPlan::Device* PollPlan::Find(std::uint8_t slave) {
    const auto at =
        std::find_if(devices_.begin(), devices_.end(), [slave](const Device& d) { return d.slave == slave; });
    return at == devices_.end() ? nullptr : &*at;
}

const PollPlan::Device* PollPlan::Find(std::uint8_t slave) const { return const_cast<PollPlan*>(this)->Find(slave); }

// The queue is cleared, so steps of a cycle cut short are dropped; soon_ survives. Readings come
// in list order, each device's version read before them when unknown.
void PollPlan::StartCycle(TimePoint now) {
    cycleStarted_ = true;
    cycleEnd_ = now + timing_.cycle;
    settingsDone_ = 0;
    queue_.clear();
    for (Device& d : devices_) {
        d.settingsThisCycle.reset();
        d.doneThisCycle = false;
        if (d.absent)
            continue;
        if (!d.versionKnown)
            queue_.push_back({d.slave, Step::Kind::Version, 0});
        for (std::size_t g = 0; g < kRegisterGroups.size(); ++g)
            if (kReadingGroups.test(g))
                queue_.push_back({d.slave, Step::Kind::Group, g});
    }
    // Retries go after every present device's readings, so a silent retry cannot delay the
    // readings.
    for (const Device& d : devices_)
        if (d.absent && d.retryAt <= now)
            queue_.push_back({d.slave, Step::Kind::Retry, kRetryGroup});
}

std::optional<PollPlan::Step> PollPlan::NextSetting(TimePoint now) {
    // The end-of-cycle check applies only after one setting is given. On a line where the readings
    // fill the whole cycle, one group is still read each cycle.
    if (settingsDone_ > 0 && now >= cycleEnd_)
        return std::nullopt;
    const std::size_t pairs = devices_.size() * kRegisterGroups.size();
    // Each (device, group) pair is tried at most once per call. The cursor moves past skipped
    // pairs too, so the next call resumes right after the group given.
    for (std::size_t tried = 0; tried < pairs; ++tried) {
        Device& d = devices_[cursorDevice_];
        const std::size_t group = cursorGroup_;
        if (++cursorGroup_ == kRegisterGroups.size()) {
            cursorGroup_ = 0;
            cursorDevice_ = (cursorDevice_ + 1) % devices_.size();
        }
        if (d.absent || d.doneThisCycle || kReadingGroups.test(group) || d.settingsThisCycle.test(group))
            continue;
        d.settingsThisCycle.set(group);
        ++settingsDone_;
        return Step{d.slave, Step::Kind::Group, group};
    }
    return std::nullopt;
}

// The first pause is firstRetry; Done doubles it after each silent retry.
void PollPlan::MarkAbsent(Device& device, TimePoint now) {
    device.absent = true;
    device.pause = timing_.firstRetry;
    device.retryAt = now + device.pause;
    DropQueued(device);
}

void PollPlan::DropQueued(const Device& device) {
    const auto of = [&device](const Step& s) { return s.slave == device.slave; };
    std::erase_if(queue_, of);
    std::erase_if(soon_, of);
}

} // namespace qvm
