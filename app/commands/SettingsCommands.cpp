/*
 * Carries out get, set, backup and restore against one SettingsTarget, and turns each into a
 * CommandResult with an exit code and report lines. Every verb starts with a Read of the device.
 * Get reports settings and live readings as text or as JSON. Set and restore build a map of
 * readout values and check it with PairRefusals, then hand it to WriteAndReadBack, which writes in
 * the model's order, reads back what it can and words the outcome. A backup is saved only from a
 * readout with every setting read. KeyMistake checks keys before any device is asked, and
 * RunOnTarget picks the verb.
 */
#include "SettingsCommands.h"

#include "BackupFile.h"
#include "CalendarTime.h"
#include "CommandExit.h"
#include "FileContents.h"
#include "JsonText.h"
#include "PrintableText.h"
#include "SettingPairs.h"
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

// The separator goes in only once the text is no longer empty: "a" and "b" with ", " give "a, b".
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

// Added to a refusal only when pair refusals are among its reasons, because --force lifts those
// alone.
constexpr const char* kForceHint = " (--force writes such pairs as given)";

// A linear search of the live readings by key. It returns nullptr when the key is no live reading,
// which lets callers fall back to the settings.
const LiveReading* FindLiveReading(std::string_view key) {
    const auto found = std::find_if(kLiveReadings.begin(), kLiveReadings.end(),
                                    [&](const LiveReading& live) { return live.key == key; });
    return found == kLiveReadings.end() ? nullptr : &*found;
}

// One value a get reports: a setting, or a live reading.
struct Reported {
    std::string key;
    std::string unread; // why it was not read; "" when it was
    std::string shown;  // "21.5 °C", "Celsius"
    std::string json;   // 21.5, "Celsius"
    std::string unit;
};

// A setting the device did not answer gets a reason and no JSON value. Otherwise a choice goes to
// JSON as its quoted name, and any other value goes as ControlText gives it.
Reported ReportedSetting(const SettingRow& row, const SettingsReadout& readout) {
    const std::int32_t value = ReadoutValue(row, readout.settings);
    Reported r{std::string(row.key), "", ShownValue(row, value, readout.settings), "",
               std::string(UnitOf(row, readout.settings))};
    if (readout.unread.contains(row.key))
        r.unread = "the device did not answer its read";
    else
        r.json = row.kind == SettingKind::Choice ? JsonString(r.shown) : ControlText(row, value);
    return r;
}

Reported ReportedLive(const LiveReading& live, const SettingsReadout& readout) {
    // The value is read through the reading's member pointer into the settings. Its unit follows
    // the readout's tunit.
    const std::int32_t value = readout.settings.*live.field;
    const std::string unit(RangeOf(live.quantity, readout.settings.tunit).unit);
    Reported r{std::string(live.key), "", TenthsText(value) + " " + unit, TenthsText(value), unit};
    if (readout.unread.contains(live.key))
        r.unread = "the device did not answer its read";
    else if (value == kNoReading)
        r.unread = "the device has no valid reading";
    return r;
}

// Every setting without keys, else those named, in their order.
std::vector<Reported> ReportedValues(const std::vector<std::string>& keys, const SettingsReadout& readout) {
    std::vector<Reported> values;
    // Without keys, only the settings are listed, never the live readings.
    if (keys.empty())
        for (const SettingRow& row : SettingRows())
            values.push_back(ReportedSetting(row, readout));
    for (const std::string& key : keys) {
        // Live readings are looked up first, then settings. The setting row is dereferenced
        // without a check, so the key must name one.
        if (const LiveReading* live = FindLiveReading(key))
            values.push_back(ReportedLive(*live, readout));
        else
            values.push_back(ReportedSetting(*FindSettingRow(key), readout));
    }
    return values;
}

CommandResult Get(SettingsTarget& target, const SettingsCommand& command) {
    const std::vector<Reported> values = ReportedValues(command.arguments, target.Read());
    // One value not read, or without a valid reading, makes the exit code kNotAnswering, but the
    // rest are still reported.
    const bool allRead = std::all_of(values.begin(), values.end(), [](const Reported& r) { return r.unread.empty(); });
    CommandResult result{allRead ? kDone : kNotAnswering, {}};
    if (command.json) {
        // {"key":{"value":21.5,"unit":"°C"},...}: a value not read as null.
        std::string out;
        // Each entry begins with "{" while out is empty and with "," after that. The closing brace
        // is added once, after the loop.
        for (const Reported& r : values)
            out += std::string(out.empty() ? "{" : ",") + JsonString(r.key) +
                   ":{\"value\":" + (r.unread.empty() ? r.json : "null") + ",\"unit\":" + JsonString(r.unit) + "}";
        result.lines.push_back(out + "}");
        return result;
    }
    for (const Reported& r : values)
        result.lines.push_back(r.unread.empty() ? r.key + "=" + r.shown : r.key + " not read: " + r.unread);
    return result;
}

// Writes the changes in the model's writing order and reads them back;
// the changes that cut the link go last, after the read back, and count as
// done once the device answered their writes.
CommandResult WriteAndReadBack(SettingsTarget& target, const Changes& changes, const DATA_QVM& context,
                               std::string_view done) {
    // Only the changed keys are kept, in SettingWriteOrder's order, so the writes follow that
    // order whatever order the command gave.
    std::vector<const SettingRow*> order;
    for (const std::string_view key : SettingWriteOrder())
        if (changes.contains(key))
            order.push_back(FindSettingRow(key));
    // Every row from the first link-cutting one onward goes into the second batch. That batch is
    // written after the read back and is never read back itself.
    const auto firstCut =
        std::find_if(order.begin(), order.end(), [](const SettingRow* row) { return row->linkCut != nullptr; });
    std::vector<std::string> problems;
    std::vector<std::string> written;
    // The rows whose writes the device answered.
    const auto write = [&](auto first, auto last) {
        std::vector<SettingChange> batch;
        for (auto row = first; row != last; ++row)
            batch.push_back({*row, SendText(**row, changes.find((*row)->key)->second)});
        // Write gives one text per change, in batch order. An empty text means the device
        // answered; any other text becomes a problem that names the key.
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
    // The full readout is skipped when no write in the first batch was answered.
    if (!answered.empty()) {
        const SettingsReadout readback = target.Read();
        for (const SettingRow* row : answered) {
            const std::int32_t value = changes.find(row->key)->second;
            const std::int32_t now = ReadoutValue(*row, readback.settings);
            // A row not read back, or read back as a value ReadsAs rejects, is a problem. A value
            // the device keeps in another form counts as written, as it is kept.
            if (readback.unread.contains(row->key))
                problems.push_back(std::string(row->key) + ": written, but not read back");
            else if (!ReadsAs(*row, now, value))
                problems.push_back(std::string(row->key) + ": written " + ShownValue(*row, value, context) +
                                   ", read back " + ShownValue(*row, now, readback.settings));
            else if (const std::string asked = ShownValue(*row, value, context); asked != ShownValue(*row, now, context))
                // What the device keeps, with what was asked when it keeps it otherwise (1 as 3).
                written.push_back(Assignment(*row, now, context) + " (given as " + asked + ")");
            else
                written.push_back(Assignment(*row, value, context));
        }
    }
    // These writes come after the read back, so the read back is over before the link changes.
    for (const SettingRow* row : write(firstCut, order.end()))
        written.push_back(Assignment(*row, changes.find(row->key)->second, context) +
                          " (the link changes: not read back)");
    // Example: with four changes, three of them answered and read back as written, the line is
    // "set 3 of 4 setting(s): ...". Any problem makes the exit code kNotReadBack.
    std::string line = std::string(done) + " " + std::to_string(written.size()) + " of " +
                       std::to_string(order.size()) + " setting(s)" +
                       (written.empty() ? "" : ": " + JoinedText(written, ", "));
    if (!problems.empty())
        line += "; not as written: " + JoinedText(problems, "; ");
    return {problems.empty() ? kDone : kNotReadBack, {line}};
}

std::pair<std::string, std::string> SplitAssignment(const std::string& pair) {
    const std::size_t equals = pair.find('=');
    // Without "=", the whole text is the key and the value is empty, since substr(0, npos) takes
    // all of it.
    return {pair.substr(0, equals), equals == std::string::npos ? std::string() : pair.substr(equals + 1)};
}

CommandResult Set(SettingsTarget& target, const SettingsCommand& command) {
    // context starts as the device's settings and takes each parsed value, so later values are
    // parsed against the changes before them.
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
            // Refusals are collected, not returned, so every mistake in the command is reported at
            // once.
            if (row.linkSetting && !command.allowLinkChange) {
                refused.push_back(NamedSetting(row) +
                                  ": a setting of the device's serial links; changing it needs --allow-link-change");
                continue;
            }
            const auto value = ParseSettingText(row, text, context);
            if (!value) {
                refused.push_back(NamedSetting(row) + ": " + RefusalText(row, text, context));
                continue;
            }
            StoreValue(row, context, *value);
            // A key given twice keeps its last value, because both the map and context are
            // overwritten.
            changes[key] = *value;
        }
    std::vector<std::string> keys;
    for (const auto& [key, value] : changes)
        keys.push_back(key);
    // Every change is both given and written here. --force skips the pair checks but not the
    // refusals of single values.
    const std::vector<PairRefusal> pairs =
        command.force ? std::vector<PairRefusal>() : PairRefusals(changes, keys, current, context);
    for (const PairRefusal& pair : pairs)
        refused.push_back(pair.text);
    // Any refusal means nothing at all is written.
    if (!refused.empty())
        return {kRefused, {"nothing written: " + JoinedText(refused, "; ") + (pairs.empty() ? "" : kForceHint)}};
    return WriteAndReadBack(target, changes, context, "set");
}

// The time now as the page's backups give it: 2026-12-16T03:10:55.123Z.
std::string SavedNow() {
    using namespace std::chrono;
    // The milliseconds are the time floored to milliseconds minus the time floored to seconds, 0
    // to 999. For example, 03:10:55.123 gives 03:10:55 and 123, printed as ".123Z".
    const auto now = floor<milliseconds>(system_clock::now());
    const auto whole = floor<seconds>(now);
    const std::time_t time = system_clock::to_time_t(whole);
    const std::tm utc = UtcCalendar(time);
    std::array<char, 32> text{};
    const std::size_t n = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S", &utc);
    const auto millis = (now - whole).count();
    std::array<char, 8> fraction{};
    std::snprintf(fraction.data(), fraction.size(), ".%03dZ", static_cast<int>(millis));
    return std::string(text.data(), n) + fraction.data();
}

CommandResult Backup(SettingsTarget& target, const std::string& file) {
    const SettingsReadout readout = target.Read();
    // A backup needs every setting read. Rather than save one with gaps, it lists the unread keys.
    if (!readout.unread.empty()) {
        std::vector<std::string> keys(readout.unread.begin(), readout.unread.end());
        return {kNotAnswering,
                {"no backup: " + std::to_string(keys.size()) + " setting(s) not read: " + JoinedText(keys, ", ")}};
    }
    // A failed write keeps an earlier backup of that name whole.
    if (const std::error_code error = ReplaceFileContents(file, BackupText(readout.settings, SavedNow())))
        return {kUsage, {"no backup: " + PrintableText(file) + " cannot be written: " + error.message()}};
    // Saved all the same: it is what the device holds, and a restore names
    // such a value and leaves it out.
    std::vector<std::string> warnings;
    for (const std::string& value : OutOfRangeValues(readout.settings))
        warnings.push_back("warning: " + value + "; saved as the device holds it, a restore leaves it out");
    // The count is of all setting rows, since the readout held every one.
    return {kDone,
            {"backup of " + std::to_string(SettingRows().size()) + " settings saved to " + PrintableText(file)},
            warnings};
}

std::string NamesOf(const std::vector<std::string>& keys) {
    std::vector<std::string> names;
    for (const std::string& key : keys)
        names.push_back(NamedSetting(*FindSettingRow(key)));
    return JoinedText(names, ", ");
}

// The values a restore leaves out: those the device cannot hold (unless it
// holds them already), and the pairs that would not agree. Takes the pairs'
// keys out of keys.
std::vector<std::string> LeftOut(const BackupContents& backup, const SettingsReadout& current, bool force,
                                 std::vector<std::string>& keys, bool& pairsLeft) {
    // The readout holds the display values of the page shown now, not of
    // the one a restore selects.
    const bool pageChanges = std::find(keys.begin(), keys.end(), "display_mode") != keys.end();
    std::vector<std::string> texts;
    for (const RefusedValue& refused : backup.refused) {
        const SettingRow& row = *FindSettingRow(refused.key);
        // A refused value is left out of the notes only when the device is known to hold it
        // already. A display value on a page the restore switches to cannot be known, so its note
        // stays.
        if (!current.unread.contains(refused.key) && !(row.paged && pageChanges) &&
            refused.value == ReadoutValue(row, current.settings))
            continue;
        texts.push_back(refused.text);
    }
    pairsLeft = false;
    // With force, only single values are left out, and the pairs are written as the backup has
    // them.
    if (force)
        return texts;
    // The backup's values are checked as given, with only the differing keys as written. Each
    // refused pair's keys are taken out of keys, so they are not written.
    for (const PairRefusal& pair : PairRefusals(backup.values, keys, current, backup.context)) {
        texts.push_back(pair.text);
        pairsLeft = true;
        for (const std::string& key : pair.keys)
            keys.erase(std::remove(keys.begin(), keys.end(), key), keys.end());
    }
    return texts;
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
    // keys holds the settings whose backup values differ from the device, with link settings
    // included only under --with-link. links holds those that differ only once link settings
    // count; they are reported but not written.
    std::vector<std::string> keys = BackupDifferences(backup, current, command.withLink);
    std::vector<std::string> links;
    if (!command.withLink)
        for (const std::string& key : BackupDifferences(backup, current, true))
            if (std::find(keys.begin(), keys.end(), key) == keys.end())
                links.push_back(key);
    bool pairsLeft = false;
    const std::vector<std::string> leftOut = LeftOut(backup, current, command.force, keys, pairsLeft);
    std::string notes;
    if (!links.empty())
        notes += "; " + std::to_string(links.size()) +
                 " link setting(s) differ and are left out without --with-link: " + NamesOf(links);
    if (!backup.unread.empty())
        notes += "; not read from a device when saved, left as they are: " + JoinedText(backup.unread, ", ");
    if (!leftOut.empty())
        notes += "; not restored: " + JoinedText(leftOut, "; ") + (pairsLeft ? kForceHint : "");
    // Leaving anything out makes the restore end with kRefused, even when everything else is
    // written.
    const int leftOutCode = leftOut.empty() ? kDone : kRefused;
    // With nothing to write, the notes still say what was left out and why.
    if (keys.empty())
        return {leftOutCode,
                {(leftOut.empty() ? "nothing to restore: the device already has these settings"
                                  : "nothing written") +
                 notes}};
    Changes changes;
    for (const std::string& key : keys)
        changes[key] = backup.values.find(key)->second;
    CommandResult result = WriteAndReadBack(target, changes, backup.context, "restored");
    result.lines.front() += notes;
    // The larger of the two exit codes is kept.
    result.exitCode = std::max(result.exitCode, leftOutCode);
    return result;
}

} // namespace

std::optional<std::string> KeyMistake(const SettingsCommand& command) {
    using enum SettingsCommand::Verb;
    // Only get and set name keys, so backup and restore pass unchecked.
    if (command.verb != Get && command.verb != Set)
        return std::nullopt;
    for (const std::string& argument : command.arguments) {
        const auto [key, value] = SplitAssignment(argument);
        // The first mistake found is returned. The value after "=" is not checked here.
        if (command.verb == Set && argument.find('=') == std::string::npos)
            return "set wants KEY=VALUE, not '" + PrintableText(argument, kTypedChars) + "'";
        // set looks up the part before "=", get looks up the whole argument, and only get accepts
        // live readings.
        if (!FindSettingRow(command.verb == Set ? key : argument) &&
            !(command.verb == Get && FindLiveReading(argument)))
            return "'" + PrintableText(command.verb == Set ? key : argument, kTypedChars) +
                   "' is not a setting of the device";
    }
    return std::nullopt;
}

CommandResult RunOnTarget(SettingsTarget& target, const SettingsCommand& command, const std::string& fileText,
                          const std::string& backupFile) {
    // Restore leaves the switch and runs after it, so every path returns a result.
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
