#pragma once

#include "DeviceImage.h"
#include "ModbusMaster.h"
#include "SettingsTarget.h"

#include <chrono>
#include <cstdint>

namespace qvm {

// One device on an open serial port. Read() takes the version once, then
// every register group, each transaction tried up to three times (a refusal
// once); Write() turns each change into its register write exactly as the
// setting write endpoint does, on the image of the last readout (so a
// display value goes to the page selected last, or being selected), and
// sends it; the device's answer ends it, its read back is the caller's. After a transaction without a
// good reply the line stays quiet for replyTimeout, so that a late reply
// cannot pass for the answer to the next request of the same length.
class SerialSettingsTarget : public SettingsTarget {
public:
    SerialSettingsTarget(ModbusMaster& link, std::uint8_t slave, std::chrono::milliseconds replyTimeout);

    SettingsReadout Read() override;
    std::vector<std::string> Write(const std::vector<SettingChange>& changes) override;

private:
    // "" when the device answered the write, else why not.
    std::string WriteOne(const SettingRow& row, std::string_view sendText);

    // Runs the transaction up to three times, until the device answers
    // it well or refuses it; true for a good answer.
    template <class Transaction>
    bool RunWithRetries(Transaction transaction);

    ModbusMaster& link_;
    std::uint8_t slave_;
    std::chrono::milliseconds replyTimeout_;
    bool versionRead_ = false;
    DeviceImage image_;
};

} // namespace qvm
