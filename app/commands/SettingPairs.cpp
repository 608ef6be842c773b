/*
 * Finds the settings a command would leave disagreeing with each other, producing one refusal per
 * pair with the keys it blocks and a sentence for the user. A Command bundles four things: the
 * values given, the keys written, the device's readout, and the settings once the command is done.
 * Its helpers decide whether a value is known at all. A value the device did not answer cannot be
 * judged, and neither can a display value while the page switches, so either makes the check pass
 * over the pair. PairRefusals runs the limit check first, then the unit check, and their refusals
 * come out in that order.
 */
#include "SettingPairs.h"

#include "SettingValue.h"

#include <algorithm>
#include <optional>

namespace qvm {
namespace {

bool Contains(const std::vector<std::string>& keys, std::string_view key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Puts ", " between parts and " and " before the last: for a, b, c the separators are "", ", " and
// " and ", giving "a, b and c". One part stands alone, and no parts give an empty text.
std::string Listed(const std::vector<std::string>& parts) {
    std::string text;
    for (std::size_t n = 0; n < parts.size(); ++n)
        text += (n == 0 ? "" : n + 1 == parts.size() ? " and " : ", ") + parts[n];
    return text;
}

struct Command {
    const SettingValues& given;
    const std::vector<std::string>& written;
    const SettingsReadout& current;
    const DATA_QVM& after;

    // A display value the command does not give is unknown once the page
    // changes: the readout holds the old page's.
    bool PageChanges() const {
        // The page changes only when the command writes display_mode and either its current value
        // was not read or its value after differs from the one read.
        const SettingRow& mode = *FindSettingRow("display_mode");
        return Contains(written, mode.key) &&
               (current.unread.contains(mode.key) ||
                ReadoutValue(mode, after) != ReadoutValue(mode, current.settings));
    }

    bool KnownNow(const SettingRow& row) const {
        return !current.unread.contains(row.key) && !(row.paged && PageChanges());
    }

    // A given value counts whatever the readout holds. An unknown one yields nothing, so the
    // checks pass over the pair rather than judge it on a stale number.
    std::optional<std::int32_t> ValueAfter(const SettingRow& row) const {
        if (given.contains(row.key) || KnownNow(row))
            return ReadoutValue(row, after);
        return std::nullopt;
    }

    std::string NowText(const SettingRow& row) const {
        return KnownNow(row) ? ShownValue(row, ReadoutValue(row, current.settings), current.settings) : "not read";
    }
};

void CrossedLimits(const Command& c, std::vector<PairRefusal>& refusals) {
    // Only rows with limitSide 1 start a check, so each pair of limits is looked at once, from its
    // upper side.
    for (const SettingRow& upper : SettingRows()) {
        if (upper.limitSide != 1)
            continue;
        const SettingRow& lower = *FindSettingRow(upper.otherLimit);
        std::vector<std::string> keys;
        for (const SettingRow* row : {&lower, &upper})
            if (Contains(c.written, row->key))
                keys.emplace_back(row->key);
        const auto up = c.ValueAfter(upper);
        const auto low = c.ValueAfter(lower);
        // Nothing is said unless the command writes one of the two and both values are known.
        // Equal limits pass, since only an upper below its lower is refused. Example: a lower of
        // 300 written with an upper of 250 after gives 250 < 300, so it is refused.
        if (keys.empty() || !up || !low || *up >= *low)
            continue;
        // Said of the limit the command writes.
        const bool ofLower = keys.front() == lower.key;
        const SettingRow& subject = ofLower ? lower : upper;
        const SettingRow& other = ofLower ? upper : lower;
        refusals.push_back(
            {keys, NamedSetting(subject) + ": " + ShownValue(subject, ReadoutValue(subject, c.after), c.after) +
                       (ofLower ? " is above " : " is below ") + NamedSetting(other) + " " +
                       ShownValue(other, ReadoutValue(other, c.after), c.after) +
                       "; a lower limit belongs below its upper limit"});
    }
}

// Whether the choice's change gives the value another unit; for a choice
// not read, whether any of its codes would.
bool UnitChanges(const Command& c, const SettingRow& choice, const SettingRow& value) {
    const auto unitWith = [&](std::int32_t code) {
        DATA_QVM settings = c.after;
        StoreValue(choice, settings, code);
        return UnitOf(value, settings);
    };
    const std::string_view unit = UnitOf(value, c.after);
    // For a choice that was read, compares the value's unit under the device's current code with
    // its unit under the choice's value once the command is done.
    if (!c.current.unread.contains(choice.key))
        return unitWith(ReadoutValue(choice, c.current.settings)) != unit;
    // The codes tried run from 0 to one less than the number of names the choice has.
    for (std::size_t code = 0; code < choice.names.size(); ++code)
        if (unitWith(static_cast<std::int32_t>(code)) != unit)
            return true;
    return false;
}

// A choice that turns temperature or humidity values into another unit
// needs them anew, in that unit. Without them, the values given in the new
// unit are left out with it.
void ValuesTurned(const Command& c, std::vector<PairRefusal>& refusals) {
    for (const SettingRow& choice : SettingRows()) {
        if (choice.kind != SettingKind::Choice || !Contains(c.written, choice.key))
            continue;
        // The choice's own key is always blocked, and the written values in the new unit are
        // blocked with it.
        std::vector<std::string> keys{std::string(choice.key)};
        std::vector<std::string> missing;
        std::string_view unit;
        for (const SettingRow& value : SettingRows()) {
            if (value.kind != SettingKind::Tenths || !UnitChanges(c, choice, value))
                continue;
            if (c.given.contains(value.key)) {
                if (Contains(c.written, value.key))
                    keys.emplace_back(value.key);
                continue;
            }
            missing.push_back(NamedSetting(value) + " " + c.NowText(value));
            // The unit named is that of the last missing value. When it has none, the text says
            // "tenths of no known unit".
            unit = UnitOf(value, c.after);
        }
        if (missing.empty())
            continue;
        const std::string inUnit = unit.empty() ? "tenths of no known unit" : std::string(unit);
        refusals.push_back({keys,
                            NamedSetting(choice) + ": " + ShownValue(choice, ReadoutValue(choice, c.after), c.after) +
                                " turns the numbers of " + Listed(missing) + " into " + inUnit + "; give " +
                                (missing.size() == 1 ? "it" : "them") + " in " + inUnit + " in the same command"});
    }
}

} // namespace

std::vector<PairRefusal> PairRefusals(const SettingValues& given, const std::vector<std::string>& written,
                                      const SettingsReadout& current, const DATA_QVM& after) {
    const Command command{given, written, current, after};
    std::vector<PairRefusal> refusals;
    CrossedLimits(command, refusals);
    ValuesTurned(command, refusals);
    return refusals;
}

} // namespace qvm
