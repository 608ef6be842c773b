#include "BackupFile.h"

#include "JsonText.h"
#include "SettingValue.h"

#include <boost/json.hpp>

#include <algorithm>
#include <limits>
#include <optional>

namespace qvm {
namespace {

namespace json = boost::json;

constexpr std::string_view kFormat = "qvm-configurator-settings";

std::string Quoted(std::string_view text) { return json::serialize(json::string(text)); }

// A whole number that fits a readout value, as JavaScript's
// Number.isInteger sees it (5.0 counts); nothing for any other value.
std::optional<std::int32_t> WholeValue(const json::value& raw) {
    double n = 0;
    if (raw.is_int64())
        n = static_cast<double>(raw.get_int64());
    else if (raw.is_uint64())
        n = static_cast<double>(raw.get_uint64());
    else if (raw.is_double())
        n = raw.get_double();
    else
        return std::nullopt;
    if (n != static_cast<double>(static_cast<std::int64_t>(n)) || n < std::numeric_limits<std::int32_t>::min() ||
        n > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(n);
}

bool ReadListIsValid(const json::value& read) {
    return read.is_array() && std::all_of(read.get_array().begin(), read.get_array().end(),
                                          [](const json::value& key) { return key.is_string(); });
}

bool Listed(const json::array& read, std::string_view key) {
    return std::any_of(read.begin(), read.end(), [&](const json::value& k) { return k.get_string() == key; });
}

} // namespace

std::string BackupText(const DATA_QVM& settings, const std::string& saved) {
    std::string values;
    std::string keys;
    for (const std::string_view key : SettingWriteOrder()) {
        const std::string separator = values.empty() ? "\n" : ",\n";
        values += separator + "    " + Quoted(key) + ": " + std::to_string(ReadoutValue(*FindSettingRow(key), settings));
        keys += separator + "    " + Quoted(key);
    }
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
    backup.context = current;
    // The backup's own units and functions first, as every value is judged in them.
    for (const auto& [key, raw] : settings->get_object()) {
        const SettingRow* row = FindSettingRow(key);
        if (!row)
            throw NotABackup("'" + std::string(key) + "' is not a setting of the device");
        if (const auto value = WholeValue(raw))
            StoreValue(*row, backup.context, *value);
    }
    for (const auto& [key, raw] : settings->get_object()) {
        const SettingRow& row = *FindSettingRow(key);
        if (!Listed(read->get_array(), key)) {
            backup.unread.emplace_back(key);
            continue;
        }
        const auto whole = WholeValue(raw);
        const auto value = whole ? ParseSettingText(row, ControlText(row, *whole), backup.context) : std::nullopt;
        if (!value) {
            backup.refused.push_back(std::string(row.label) + " (" + std::string(key) + "): " + json::serialize(raw) +
                                     " is not " + AllowedText(row, backup.context));
            continue;
        }
        backup.values.emplace(key, *value);
    }
    if (backup.values.empty() && backup.refused.empty() && backup.unread.empty())
        throw NotABackup("it holds no settings");
    return backup;
}

std::vector<std::string> BackupDifferences(const BackupContents& backup, const SettingsReadout& current,
                                           bool withLinks) {
    const auto unread = [&](std::string_view key) { return current.unread.contains(key); };
    const auto differs = [&](const SettingRow& row, std::int32_t value) {
        return ControlText(row, value) != ControlText(row, ReadoutValue(row, current.settings));
    };
    const auto page = backup.values.find("display_mode");
    const bool pageChanges = page != backup.values.end() &&
                             (unread("display_mode") || differs(*FindSettingRow("display_mode"), page->second));
    std::vector<std::string> keys;
    for (const std::string_view key : SettingWriteOrder()) {
        const auto value = backup.values.find(key);
        const SettingRow& row = *FindSettingRow(key);
        if (value == backup.values.end() || (row.linkSetting && !withLinks))
            continue;
        if (unread(key) || (pageChanges && row.paged) || differs(row, value->second))
            keys.emplace_back(key);
    }
    return keys;
}

} // namespace qvm
