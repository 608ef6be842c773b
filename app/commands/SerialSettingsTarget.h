#pragma once

#include "DeviceImage.h"
#include "ModbusMaster.h"
#include "SettingsTarget.h"

#include <cstdint>

namespace qvm {

// One device on an open serial port. Read() takes the version once, then
// every register group, each transaction tried up to three times; Write() turns the change into its register write
// exactly as the setting write endpoint does, on the image of the last
// readout (so a display value goes to the page selected last), and sends it.
class SerialSettingsTarget : public SettingsTarget {
public:
    SerialSettingsTarget(ModbusMaster& link, std::uint8_t slave);

    SettingsReadout Read() override;
    bool Write(const SettingRow& row, std::string_view sendText) override;

private:
    ModbusMaster& link_;
    std::uint8_t slave_;
    bool versionRead_ = false;
    DeviceImage image_;
};

} // namespace qvm
