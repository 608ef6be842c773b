#pragma once

#include "DeviceRoster.h"

#include <cstdint>

namespace qvm::test {

// A roster that lists one device, as once a search found it; image is that
// device's, the one the documents answer for.
struct OneDeviceRoster {
    explicit OneDeviceRoster(std::uint8_t slave = 1) : image(Listed(roster, slave)) {}

    DeviceRoster roster;
    DeviceImage& image;

private:
    static DeviceImage& Listed(DeviceRoster& roster, std::uint8_t slave) {
        roster.SetSlaves({slave});
        return *roster.Chosen().image;
    }
};

} // namespace qvm::test
