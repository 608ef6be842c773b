#include "SettingsCommands.h"

#include "BackupFile.h"
#include "CommandExit.h"
#include "FileContents.h"
#include "JsonText.h"
#include "PrintableText.h"
#include "SettingValue.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>

namespace qvm {
namespace {

using Changes = std::map<std::string, std::int32_t, std::less<>>;

// Far more than any key or value takes; a longer text is shown cut.
constexpr std::size_t kTypedChars = 64;

std::string JoinedText(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : std::string(separator)) + part;
    return text;
}

std::string Assignment(const SettingRow& row, std::int32_t value, const DATA_QVM& settings) {
    return std::string(row.key) + "=" + ShownValue(row, value, settings);
}

using web::JsonString;

// {"key":{"value":21.5,"unit":"°C"},...}: numbers as numbers, choices by
// name, a value not read as null.
std::string JsonReadout(const std::vector<const SettingRow*>& rows, const SettingsReadout& readout) {
    std::string out;
    for (const SettingRow* row : rows) {
        const std::int32_t value = ReadoutValue(*row, readout.settings);
        std::string shown = readout.unread.contains(row->key) ? "null"
                            : row->kind == SettingKind::Choice
                                ? JsonString(ShownValue(*row, value, readout.settings))
                                : ControlText(*row, value);
        out += std::string(out.empty() ? "{" : ",") + JsonString(row->key) + ":{\"value\":" + shown +
               ",\"unit\":" + JsonString(UnitOf(*row, readout.settings)) + "}";
    }
    return out + "}";
}

std::vector<const SettingRow*> RowsOf(const std::vector<std::string>& keys) {
    std::vector<const SettingRow*> rows;
    if (keys.empty())
        for (const SettingRow& row : SettingRows())
            rows.push_back(&row);
    for (const std::string& key : keys)
        rows.push_back(FindSettingRow(key));
    return rows;
}

CommandResult Get(SettingsTarget& target, const SettingsCommand& command) {
    const SettingsReadout readout = target.Read();
    const std::vector<const SettingRow*> rows = RowsOf(command.arguments);
    const bool allRead = std::none_of(rows.begin(), rows.end(),
                                      [&](const SettingRow* row) { return readout.unread.contains(row->key); });
    CommandResult result{allRead ? kDone : kNotAnswering, {}};
    if (command.json) {
        result.lines.push_back(JsonReadout(rows, readout));
        return result;
    }
    for (const SettingRow* row : rows)
        result.lines.push_back(readout.unread.contains(row->key)
                                   ? std::string(row->key) + " not read: the device did not answer its read"
                                   : Assignment(*row, ReadoutValue(*row, readout.settings), readout.settings));
    return result;
}

// Writes the changes in the model's writing order and reads them back;
// the changes that cut the link go last, after the read back, and count as
// done once the device answered their writes.
CommandResult WriteAndReadBack(SettingsTarget& target, const Changes& changes, const DATA_QVM& context,
                               std::string_view done) {
    std::vector<const SettingRow*> order;
    for (const std::string_view key : SettingWriteOrder())
        if (changes.contains(key))
            order.push_back(FindSettingRow(key));
    const auto firstCut =
        std::find_if(order.begin(), order.end(), [](const SettingRow* row) { return row->linkCut != nullptr; });
    std::vector<std::string> problems;
    std::vector<std::string> written;
    // The rows whose writes the device answered.
    const auto write = [&](auto first, auto last) {
        std::vector<SettingChange> batch;
        for (auto row = first; row != last; ++row)
            batch.push_back({*row, SendText(**row, changes.find((*row)->key)->second)});
        const std::vector<std::string> results = target.Write(batch);
        std::vector<const SettingRow*> answered;
        for (std::size_t n = 0; n < batch.size(); ++n) {
            if (results.at(n).empty())
                answered.push_back(batch[n].row);
            else
                problems.push_back(std::string(batch[n].row->key) + ": " + results[n]);
        }
        return answered;
    };
    const std::vector<const SettingRow*> answered = write(order.begin(), firstCut);
    if (!answered.empty()) {
        const SettingsReadout readback = target.Read();
        for (const SettingRow* row : answered) {
            const std::int32_t value = changes.find(row->key)->second;
            const std::int32_t now = ReadoutValue(*row, readback.settings);
            if (readback.unread.contains(row->key))
                problems.push_back(std::string(row->key) + ": written, but not read back");
            else if (!ReadsAs(*row, now, value))
                problems.push_back(std::string(row->key) + ": written " + ShownValue(*row, value, context) +
                                   ", read back " + ShownValue(*row, now, readback.settings));
            else
                written.push_back(Assignment(*row, value, context));
        }
    }
    for (const SettingRow* row : write(firstCut, order.end()))
        written.push_back(Assignment(*row, changes.find(row->key)->second, context) +
                          " (the link changes: not read back)");
    std::string line = std::string(done) + " " + std::to_string(written.size()) + " of " +
                       std::to_string(order.size()) + " setting(s)" +
                       (written.empty() ? "" : ": " + JoinedText(written, ", "));
    if (!problems.empty())
        line += "; not as written: " + JoinedText(problems, "; ");
    return {problems.empty() ? kDone : kNotReadBack, {line}};
}

std::pair<std::string, std::string> SplitAssignment(const std::string& pair) {
    const std::size_t equals = pair.find('=');
    return {pair.substr(0, equals), equals == std::string::npos ? std::string() : pair.substr(equals + 1)};
}

CommandResult Set(SettingsTarget& target, const SettingsCommand& command) {
    const SettingsReadout current = target.Read();
    DATA_QVM context = current.settings;
    Changes changes;
    std::vector<std::string> refused;
    // The units and relay functions that the command itself sets judge its
    // tenths: every other value first.
    for (const bool tenths : {false, true})
        for (const std::string& pair : command.arguments) {
            const auto [key, text] = SplitAssignment(pair);
            const SettingRow& row = *FindSettingRow(key);
            if ((row.kind == SettingKind::Tenths) != tenths)
                continue;
            if (row.linkSetting && !command.allowLinkChange) {
                refused.push_back(std::string(row.label) + " (" + key +
                                  "): a setting of the device's serial links; changing it needs --allow-link-change");
                continue;
            }
            const auto value = ParseSettingText(row, text, context);
            if (!value) {
                refused.push_back(std::string(row.label) + " (" + key + "): \"" + PrintableText(text, kTypedChars) +
                                  "\" is not " + AllowedText(row, context));
                continue;
            }
            StoreValue(row, context, *value);
            changes[key] = *value;
        }
    if (!refused.empty())
        return {kRefused, {"nothing written: " + JoinedText(refused, "; ")}};
    return WriteAndReadBack(target, changes, context, "set");
}

// The time now as the page's backups give it: 2026-12-16T03:10:55.123Z.
std::string SavedNow() {
    using namespace std::chrono;
    const auto now = floor<milliseconds>(system_clock::now());
    const auto whole = floor<seconds>(now);
    const std::time_t time = system_clock::to_time_t(whole);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &time);
#else
    gmtime_r(&time, &utc);
#endif
    std::array<char, 32> text{};
    const std::size_t n = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S", &utc);
    const auto millis = (now - whole).count();
    std::array<char, 8> fraction{};
    std::snprintf(fraction.data(), fraction.size(), ".%03dZ", static_cast<int>(millis));
    return std::string(text.data(), n) + fraction.data();
}

CommandResult Backup(SettingsTarget& target, const std::string& file) {
    const SettingsReadout readout = target.Read();
    if (!readout.unread.empty()) {
        std::vector<std::string> keys(readout.unread.begin(), readout.unread.end());
        return {kNotAnswering,
                {"no backup: " + std::to_string(keys.size()) + " setting(s) not read: " + JoinedText(keys, ", ")}};
    }
    // A failed write keeps an earlier backup of that name whole.
    if (const std::error_code error = ReplaceFileContents(file, BackupText(readout.settings, SavedNow())))
        return {kUsage, {"no backup: " + PrintableText(file) + " cannot be written: " + error.message()}};
    return {kDone, {"backup of " + std::to_string(SettingRows().size()) + " settings saved to " + PrintableText(file)}};
}

CommandResult Restore(SettingsTarget& target, const SettingsCommand& command, const std::string& fileText) {
    const SettingsReadout current = target.Read();
    BackupContents backup;
    try {
        backup = ParseBackup(fileText, current.settings);
    } catch (const NotABackup& e) {
        return {kUsage,
                {"nothing written: " + PrintableText(command.arguments.front()) +
                 " is not a QVM Configurator settings backup: " + e.what()}};
    }
    if (!backup.refused.empty())
        return {kRefused, {"nothing written: the backup holds values the device cannot hold: " +
                           JoinedText(backup.refused, "; ")}};
    const std::vector<std::string> keys = BackupDifferences(backup, current, command.withLink);
    const std::size_t linksLeft =
        command.withLink ? 0 : BackupDifferences(backup, current, true).size() - keys.size();
    std::string notes;
    if (linksLeft > 0)
        notes += "; " + std::to_string(linksLeft) + " link setting(s) differ and are left out without --with-link";
    if (!backup.unread.empty())
        notes += "; not read from a device when saved, left as they are: " + JoinedText(backup.unread, ", ");
    if (keys.empty())
        return {kDone, {"nothing to restore: the device already has these settings" + notes}};
    Changes changes;
    for (const std::string& key : keys)
        changes[key] = backup.values.find(key)->second;
    CommandResult result = WriteAndReadBack(target, changes, backup.context, "restored");
    result.lines.front() += notes;
    return result;
}

} // namespace

std::optional<std::string> KeyMistake(const SettingsCommand& command) {
    using enum SettingsCommand::Verb;
    if (command.verb != Get && command.verb != Set)
        return std::nullopt;
    for (const std::string& argument : command.arguments) {
        const auto [key, value] = SplitAssignment(argument);
        if (command.verb == Set && argument.find('=') == std::string::npos)
            return "set wants KEY=VALUE, not '" + PrintableText(argument, kTypedChars) + "'";
        if (!FindSettingRow(command.verb == Set ? key : argument))
            return "'" + PrintableText(command.verb == Set ? key : argument, kTypedChars) +
                   "' is not a setting of the device";
    }
    return std::nullopt;
}

CommandResult RunOnTarget(SettingsTarget& target, const SettingsCommand& command, const std::string& fileText,
                          const std::string& backupFile) {
    switch (command.verb) {
    case SettingsCommand::Verb::Get:
        return Get(target, command);
    case SettingsCommand::Verb::Set:
        return Set(target, command);
    case SettingsCommand::Verb::Backup:
        return Backup(target, backupFile);
    case SettingsCommand::Verb::Restore:
        break;
    }
    return Restore(target, command, fileText);
}

} // namespace qvm
