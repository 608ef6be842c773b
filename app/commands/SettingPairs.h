#pragma once

#include "SettingsTarget.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qvm {

// Settings whose values only make sense together, as the page asks about
// them: a lower limit above its upper limit, and a choice (the unit, a
// relay's function) that turns the numbers of temperature and humidity
// values into another unit without those values being given anew.

// Values by key, as readout values.
using SettingValues = std::map<std::string, std::int32_t, std::less<>>;

// One pair a command would leave wrong: the keys that are not written
// because of it, and what is wrong, naming them.
struct PairRefusal {
    std::vector<std::string> keys;
    std::string text;
};

// The pairs the command would leave wrong. given: the values the command
// states (those it writes and those it leaves because the device has them
// already); written: the keys it writes; current: the device now; after:
// the settings once the command is done (current's, with given in place).
std::vector<PairRefusal> PairRefusals(const SettingValues& given, const std::vector<std::string>& written,
                                      const SettingsReadout& current, const DATA_QVM& after);

} // namespace qvm
