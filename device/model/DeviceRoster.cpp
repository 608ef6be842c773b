/*
 * Keeps the list of polled devices under one lock and hands out copies of its entries. Each entry
 * shares its image by pointer, so a copy taken before SetSlaves still reaches the same image. With
 * nothing listed, Chosen falls back to a slave-0 entry whose image is made once, in the
 * constructor.
 */
#include "DeviceRoster.h"

#include <algorithm>

namespace qvm {

DeviceRoster::DeviceRoster() : none_{0, std::make_shared<DeviceImage>(), {}} {}

void DeviceRoster::SetSlaves(const std::vector<std::uint8_t>& slaves) {
    std::lock_guard lock(mutex_);
    std::vector<RosterDevice> devices;
    // A repeated address is listed once, at its first place, so {3, 5, 3} lists 3 then 5 in that
    // poll order.
    for (const std::uint8_t slave : slaves) {
        const auto listed = [slave](const RosterDevice& d) { return d.slave == slave; };
        if (std::any_of(devices.begin(), devices.end(), listed))
            continue;
        // An address that was already listed is copied with its image pointer and presence, so its
        // reads and writes carry over to the new list.
        const auto kept = std::find_if(devices_.begin(), devices_.end(), listed);
        devices.push_back(kept != devices_.end() ? *kept
                                                 : RosterDevice{slave, std::make_shared<DeviceImage>(), {}});
    }
    devices_ = std::move(devices);
    const bool chosenListed = std::any_of(devices_.begin(), devices_.end(),
                                          [this](const RosterDevice& d) { return d.slave == chosen_; });
    // If the chosen address is no longer listed (or is still 0 at start), the first listed becomes
    // chosen; with an empty list it is 0.
    if (!chosenListed)
        chosen_ = devices_.empty() ? 0 : devices_.front().slave;
}

std::vector<std::uint8_t> DeviceRoster::Slaves() const {
    std::lock_guard lock(mutex_);
    std::vector<std::uint8_t> slaves;
    for (const RosterDevice& d : devices_)
        slaves.push_back(d.slave);
    return slaves;
}

std::vector<RosterDevice> DeviceRoster::Devices() const {
    std::lock_guard lock(mutex_);
    return devices_;
}

std::optional<RosterDevice> DeviceRoster::Device(std::uint8_t slave) const {
    std::lock_guard lock(mutex_);
    for (const RosterDevice& d : devices_)
        if (d.slave == slave)
            return d;
    return std::nullopt;
}

RosterDevice DeviceRoster::Chosen() const {
    std::lock_guard lock(mutex_);
    for (const RosterDevice& d : devices_)
        if (d.slave == chosen_)
            return d;
    return none_;
}

bool DeviceRoster::Choose(std::uint8_t slave) {
    std::lock_guard lock(mutex_);
    if (std::none_of(devices_.begin(), devices_.end(), [slave](const RosterDevice& d) { return d.slave == slave; }))
        return false;
    chosen_ = slave;
    return true;
}

void DeviceRoster::SetPresence(std::uint8_t slave, DevicePresence presence) {
    std::lock_guard lock(mutex_);
    for (RosterDevice& d : devices_)
        if (d.slave == slave)
            d.presence = presence;
}

void ServeNoReadings(DeviceRoster& roster) {
    std::vector<RosterDevice> devices = roster.Devices();
    // With nothing listed, Chosen adds none_. Otherwise it repeats a listed device, which only
    // sets the same two values twice.
    devices.push_back(roster.Chosen());
    for (const RosterDevice& device : devices)
        device.image->Update([](DATA_QVM& d) {
            d.temperature = kNoReading;
            d.humidity = kNoReading;
        });
}

} // namespace qvm
