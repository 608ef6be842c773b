#pragma once

#include "DeviceImage.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace qvm {

// Whether a device on the line answers, as the worker last found it.
struct DevicePresence {
    using TimePoint = std::chrono::system_clock::time_point;
    using SteadyTime = std::chrono::steady_clock::time_point;
    // A device answered within this long counts as answering: the pages
    // give a device up after as long without a reading.
    static constexpr std::chrono::seconds kAnsweringWindow{10};

    // Set while the device is marked absent: when it stopped answering (the
    // time of day, for the log and the page).
    std::optional<TimePoint> absentSince;
    // When it last answered a request (a refusal is an answer); on the
    // worker's steady clock.
    std::optional<SteadyTime> lastAnswer;

    bool Absent() const { return absentSince.has_value(); }
    bool AnswersAt(SteadyTime now) const { return lastAnswer && now - *lastAnswer < kAnsweringWindow; }
    bool operator==(const DevicePresence&) const = default;
};

// One device of the roster as a reader sees it.
struct RosterDevice {
    std::uint8_t slave = 0; // 0: no device listed
    std::shared_ptr<DeviceImage> image;
    DevicePresence presence;
};

// The devices the program polls on its line, in poll order, each with an
// image of its own: its registers as read, the read state of its groups and
// the states of the writes asked of it. The worker lists the devices (a
// search's, or the command line's); the window's address box chooses the one
// a request that names none is answered for, else it is the first listed.
// Readers hold an image by a shared pointer, so a new list never takes an
// image away from a document being built from it. One lock guards the list;
// each image has its own.
class DeviceRoster {
public:
    DeviceRoster();

    // The devices polled from now on. An address already listed keeps its
    // image and presence; a new one starts never read and present. The
    // chosen device stays chosen while listed, else the first one listed is.
    void SetSlaves(const std::vector<std::uint8_t>& slaves);
    std::vector<std::uint8_t> Slaves() const;
    std::vector<RosterDevice> Devices() const;
    // The device at an address; nothing for an address not listed.
    std::optional<RosterDevice> Device(std::uint8_t slave) const;
    // The device a request that names none is answered for. With none
    // listed: slave 0 and an image that was never read.
    RosterDevice Chosen() const;
    // false, changing nothing, for an address not listed.
    bool Choose(std::uint8_t slave);
    // Ignored for an address not listed.
    void SetPresence(std::uint8_t slave, DevicePresence presence);

private:
    mutable std::mutex mutex_;
    std::vector<RosterDevice> devices_;
    std::uint8_t chosen_ = 0;
    RosterDevice none_; // served while no device is listed
};

// Both live readings of every device (and of the image served with no device
// listed) become 9999, the value the web page shows as "no reading".
void ServeNoReadings(DeviceRoster& roster);

} // namespace qvm
