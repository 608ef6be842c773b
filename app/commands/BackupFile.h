#pragma once

#include "SettingsTarget.h"

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qvm {

// The settings backup file that the page saves and restores, both ways:
//   {"format": "qvm-configurator-settings", "version": 1, "model": ...,
//    "firmware": ..., "saved": ..., "settings": {key: readout value},
//    "read": [the keys read from the device]}

// The file's text for a readout in which every setting was read; saved is
// the time as ISO 8601 text. A value outside its setting's range (a relay's
// values after a change of its function) is saved as the device holds it.
std::string BackupText(const DATA_QVM& settings, const std::string& saved);

// "Label (key): -5.0 %RH is out of range: ..." for each value of the
// readout that its setting cannot hold as the device is now.
std::vector<std::string> OutOfRangeValues(const DATA_QVM& settings);

// A file that is not a backup; what() says why.
class NotABackup : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A value of the file that its setting cannot hold as the device will be.
struct RefusedValue {
    std::string key;
    std::string text; // "Label (key): -5.0 %RH is out of range: ...", in the value's unit
    std::optional<std::int32_t> value; // a whole number, which the device may hold already
};

struct BackupContents {
    std::map<std::string, std::int32_t, std::less<>> values; // by key, the values the device can hold
    std::vector<RefusedValue> refused;
    std::vector<std::string> unread;  // keys the file does not mark as read: left out of values
    // The settings as the device holds them after the restore: current's,
    // with the values in place. The units and relay functions every value
    // is judged in.
    DATA_QVM context;
};

// Reads a backup as the page does, judging each value with the units and
// functions the device will hold after the restore: those of the backup's
// values that are restored, current's for the rest. Throws NotABackup.
BackupContents ParseBackup(const std::string& text, const DATA_QVM& current);

// The keys to restore, in writing order: those whose value differs from
// current's, every display value when the display page changes or is
// unread, any key current has not read, and link settings only withLinks.
std::vector<std::string> BackupDifferences(const BackupContents& backup, const SettingsReadout& current,
                                           bool withLinks);

} // namespace qvm
