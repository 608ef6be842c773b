/*
 * Writes and reads the JSON settings backup. BackupText builds a fixed layout by string
 * concatenation, listing every key of SettingWriteOrder both under settings and under read.
 * ParseBackup checks the header and key lists, then judges values against a context copied from
 * the current image that takes in each accepted value as it goes, so later values are checked
 * against the units and functions accepted earlier. BackupDifferences picks the parsed keys worth
 * writing by comparing control texts with a readout; OutOfRangeValues applies the same text round
 * trip to a readout.
 */
#include "BackupFile.h"

#include "JsonText.h"
#include "PrintableText.h"
#include "SettingValue.h"

#include <boost/json.hpp>

#include <algorithm>
#include <limits>
#include <optional>

namespace qvm {
namespace {

namespace json = boost::json;

// ParseBackup refuses a file whose format field is not exactly this string.
constexpr std::string_view kFormat = "qvm-configurator-settings";

std::string Quoted(std::string_view text) { return web::JsonString(text); }

// Far more than any key or value of a backup shows.
constexpr std::size_t kShownChars = 64;

// A whole number that fits a readout value, as JavaScript's
// Number.isInteger sees it (5.0 and -0 count); nothing for any other value.
// The range is checked before any conversion: 1e300 or 2^63 is refused, not
// cast.
std::optional<std::int32_t> WholeValue(const json::value& raw) {
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    if (const auto* n = raw.if_int64())
        return *n >= kMin && *n <= kMax ? std::optional(static_cast<std::int32_t>(*n)) : std::nullopt;
    if (const auto* n = raw.if_uint64())
        return *n <= static_cast<std::uint64_t>(kMax) ? std::optional(static_cast<std::int32_t>(*n)) : std::nullopt;
    const auto* n = raw.if_double();
    // Also false for NaN.
    if (!n || !(*n >= kMin && *n <= kMax))
        return std::nullopt;
    // Only a double already known to be in range is cast, so the cast is defined; 5.5 becomes 5
    // and then fails the comparison, while 5.0 and -0.0 pass.
    const auto whole = static_cast<std::int32_t>(*n);
    return whole == *n ? std::optional(whole) : std::nullopt;
}

// An empty array passes and marks no key as read.
bool ReadListIsValid(const json::value& read) {
    return read.is_array() && std::all_of(read.get_array().begin(), read.get_array().end(),
                                          [](const json::value& key) { return key.is_string(); });
}

// get_string is called on every item unchecked, so this relies on ReadListIsValid having passed
// first.
bool Listed(const json::array& read, std::string_view key) {
    return std::any_of(read.begin(), read.end(), [&](const json::value& k) { return k.get_string() == key; });
}

} // namespace

std::vector<std::string> OutOfRangeValues(const DATA_QVM& settings) {
    std::vector<std::string> out;
    // Each value is shown as control text and parsed back against the same image; a value that
    // does not parse back is reported, such as a relay value left from another function.
    for (const std::string_view key : SettingWriteOrder()) {
        const SettingRow& row = *FindSettingRow(key);
        const std::int32_t value = ReadoutValue(row, settings);
        if (!ParseSettingText(row, ControlText(row, value), settings))
            out.push_back(NamedSetting(row) + ": " + OutOfRangeText(row, value, settings));
    }
    return out;
}

std::string BackupText(const DATA_QVM& settings, const std::string& saved) {
    std::string values;
    std::string keys;
    for (const std::string_view key : SettingWriteOrder()) {
        // The first entry follows the opening brace, later ones follow a comma, so no trailing
        // comma appears.
        const std::string separator = values.empty() ? "\n" : ",\n";
        values += separator + "    " + Quoted(key) + ": " + std::to_string(ReadoutValue(*FindSettingRow(key), settings));
        keys += separator + "    " + Quoted(key);
    }
    // model and firmware come from the device and go through EscapedDeviceText; keys, format and
    // saved go through JsonString.
    return "{\n  \"format\": " + Quoted(kFormat) + ",\n  \"version\": 1,\n  \"model\": " +
           web::EscapedDeviceText(settings.model) + ",\n  \"firmware\": " + web::EscapedDeviceText(settings.firmware) +
           ",\n  \"saved\": " + Quoted(saved) + ",\n  \"settings\": {" + values + "\n  },\n  \"read\": [" + keys +
           "\n  ]\n}\n";
}

BackupContents ParseBackup(const std::string& text, const DATA_QVM& current) {
    json::value data;
    try {
        data = json::parse(text);
    } catch (const std::exception&) {
        throw NotABackup("it is not JSON");
    }
    const json::object* file = data.if_object();
    const auto field = [&](std::string_view name) { return file ? file->if_contains(name) : nullptr; };
    const json::value* format = field("format");
    const json::value* version = field("version");
    // version must be the whole number 1: 1 and 1.0 pass, "1", 2 or 1.5 fail.
    if (!format || *format != json::value(kFormat) || !version || !WholeValue(*version) || *WholeValue(*version) != 1)
        throw NotABackup("it has no backup header");
    const json::value* settings = field("settings");
    if (!settings || !settings->is_object())
        throw NotABackup("it holds no settings");
    const json::value* read = field("read");
    if (!read)
        throw NotABackup("it does not say which values were read from the device (saved by an earlier version); "
                         "restore it from the page, which lets you check every value first");
    if (!ReadListIsValid(*read))
        throw NotABackup("its list of values read from the device is not a list of settings");

    BackupContents backup;
    // StoreValue writes each accepted value into this copy, which is the context later values are
    // judged in.
    backup.context = current;
    // Every key is checked before any value is judged, so one unknown key refuses the whole file;
    // keys missing from read go to unread and are never judged.
    for (const auto& [key, raw] : settings->get_object()) {
        if (!FindSettingRow(key))
            throw NotABackup("'" + PrintableText(key, kShownChars) + "' is not a setting of the device");
        if (!Listed(read->get_array(), key))
            backup.unread.emplace_back(key);
    }
    // Each value is judged as the device will hold it after the restore:
    // in the unit and relay functions that the backup writes, where it
    // writes them (listed as read, and a value the device can hold), else
    // in the device's own. So the choices come first, then the tenths.
    for (const bool tenths : {false, true})
        for (const auto& [key, raw] : settings->get_object()) {
            const SettingRow& row = *FindSettingRow(key);
            if ((row.kind == SettingKind::Tenths) != tenths || !Listed(read->get_array(), key))
                continue;
            const auto whole = WholeValue(raw);
            // A value is accepted when it is whole and its control text parses back in the
            // context: 2.5 or "x" fail at WholeValue, a whole number outside the range fails at
            // parsing.
            const auto value = whole ? ParseSettingText(row, ControlText(row, *whole), backup.context) : std::nullopt;
            if (!value) {
                // A whole number is refused with its range; anything else shows its JSON, cut to
                // kShownChars, and what is allowed.
                const std::string why = whole ? OutOfRangeText(row, *whole, backup.context)
                                              : PrintableText(json::serialize(raw), kShownChars) + " is not " +
                                                    AllowedText(row, backup.context);
                backup.refused.push_back({std::string(key), NamedSetting(row) + ": " + why, whole});
                continue;
            }
            StoreValue(row, backup.context, *value);
            backup.values.emplace(key, *value);
        }
    // Ends here when the settings object is empty; a file whose values are all refused or unread
    // still returns.
    if (backup.values.empty() && backup.refused.empty() && backup.unread.empty())
        throw NotABackup("it holds no settings");
    return backup;
}

std::vector<std::string> BackupDifferences(const BackupContents& backup, const SettingsReadout& current,
                                           bool withLinks) {
    // unread means keys the current readout could not read, not the backup's unread list.
    const auto unread = [&](std::string_view key) { return current.unread.contains(key); };
    const auto differs = [&](const SettingRow& row, std::int32_t value) {
        // Values are compared by control text, so two numbers showing the same text count as
        // equal.
        return ControlText(row, value) != ControlText(row, ReadoutValue(row, current.settings));
    };
    const auto page = backup.values.find("display_mode");
    // The page changes when the backup restores display_mode and the device's page is unread or
    // differs; then every paged value present is written.
    const bool pageChanges = page != backup.values.end() &&
                             (unread("display_mode") || differs(*FindSettingRow("display_mode"), page->second));
    std::vector<std::string> keys;
    for (const std::string_view key : SettingWriteOrder()) {
        const auto value = backup.values.find(key);
        const SettingRow& row = *FindSettingRow(key);
        // Keys the backup does not restore are skipped, as are link settings unless withLinks.
        if (value == backup.values.end() || (row.linkSetting && !withLinks))
            continue;
        if (unread(key) || (pageChanges && row.paged) || differs(row, value->second))
            keys.emplace_back(key);
    }
    return keys;
}

} // namespace qvm
