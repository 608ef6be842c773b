#pragma once

#include "DATA_QVM.h"
#include "SettingsModel.h"

#include <array>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qvm {

// The live readings a read also takes, in tenths of their quantity's unit.
struct LiveReading {
    std::string_view key;
    std::int32_t DATA_QVM::*field;
    Quantity quantity;
};
inline constexpr std::array<LiveReading, 2> kLiveReadings{{
    {"temperature", &DATA_QVM::temperature, Quantity::Temperature},
    {"humidity", &DATA_QVM::humidity, Quantity::Humidity},
}};

// A device's settings as one read found them.
struct SettingsReadout {
    // The readout's values: every setting of the model, the live readings,
    // firmware and model.
    DATA_QVM settings;
    // The keys of the settings and live readings that the read did not get
    // from the device.
    std::set<std::string, std::less<>> unread;
};

// The device does not answer, or the configurator in front of it cannot
// be reached: nothing more can be done with it.
class TargetUnreachable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One change, as the setting write endpoint takes it: the row and the text
// the page sends for it.
struct SettingChange {
    const SettingRow* row;
    std::string sendText;
};

// One device whose settings the commands read and change: over the serial
// port, or through the web documents of a configurator that holds the port.
class SettingsTarget {
public:
    virtual ~SettingsTarget() = default;
    // Every setting as the device reports it now. Throws TargetUnreachable.
    virtual SettingsReadout Read() = 0;
    // Makes the changes in their order. For each, once the device has
    // answered it: "" when the device took the write, else why not (it
    // refused, did not answer, reports another value). A change that cuts
    // the link is done with the device's answer; any other is the device's
    // only once a read after the answer reports it (Read, or the
    // configurator's own poll). Throws TargetUnreachable.
    virtual std::vector<std::string> Write(const std::vector<SettingChange>& changes) = 0;
};

} // namespace qvm
