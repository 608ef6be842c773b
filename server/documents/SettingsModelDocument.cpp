/*
 * Builds the settings model the page reads, as one JSON object. Build writes the sections in a
 * fixed order: the setting groups with their sections and fields, the read-only settings, the
 * quantity ranges per unit code, the relay quantities, the number ranges, the key lists, the
 * display pages, the write follow limit and the no-reading mark. All the content comes from the
 * settings tables and constants, through a single JsonWriter. SettingsModelDocument builds the
 * text once and returns the same string on every later call.
 */
#include "SettingsModelDocument.h"

#include "DATA_QVM.h"
#include "JsonWriter.h"
#include "SettingsModel.h"
#include "WorkerTiming.h"

#include <array>
#include <span>
#include <string_view>

namespace qvm::web {
namespace {

// Pairs a name the page uses with the value it stands for.
template <class T>
struct Named {
    std::string_view name;
    T value;
};

// The quantities by the names the page gives them; "unknown" is a relay
// function without a name.
constexpr std::array<Named<Quantity>, 3> kQuantities{{
    {"temperature", Quantity::Temperature},
    {"humidity", Quantity::Humidity},
    {"unknown", Quantity::Relay1},
}};

// The names the page uses for each number range.
constexpr std::array<Named<NumberSpan>, 3> kNumberSpans{{
    {"byte", NumberSpan::Byte},
    {"unsigned16", NumberSpan::Unsigned16},
    {"slaveAddress", NumberSpan::SlaveAddress},
}};

// The name of a value; the last name for a value not listed.
template <class T, std::size_t N>
std::string_view NameOf(const std::array<Named<T>, N>& names, T value) {
    for (const Named<T>& named : names)
        if (named.value == value)
            return named.name;
    // Relay1 is listed last, so an unlisted quantity gets its name, "unknown".
    return names.back().name;
}

std::string_view QuirkName(DeviceHabit::Kind habit) {
    switch (habit) {
    case DeviceHabit::Kind::KeepsAs:
        return "oneKeptAsThree";
    case DeviceHabit::Kind::ReadsNonZeroAs:
        return "nonZeroIsSecondName";
    default:
        // Any other habit kind, None included, is written as "none".
        return "none";
    }
}

// The device's habit with its numbers: it keeps `kept` for a written
// `written`, or reads any code but 0 as `kept`.
void Habit(JsonWriter& out, const DeviceHabit& habit) {
    // A field with no habit has no "habit" key at all, only its "quirk".
    if (habit.kind == DeviceHabit::Kind::None)
        return;
    out.Key("habit");
    out.Open('{');
    out.Key("written");
    out.Number(habit.written);
    out.Key("kept");
    out.Number(habit.kept);
    out.Close('}');
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    // Only ASCII capitals are changed. Other bytes, UTF-8 included, are copied as they are.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// Writes a [low,high] array.
void Pair(JsonWriter& out, double low, double high) {
    out.Open('[');
    out.Number(low);
    out.Number(high);
    out.Close(']');
}

void TenthsMembers(JsonWriter& out, const SettingRow& row) {
    const SettingRow* function = RelayFunctionRow(row.quantity);
    // When the quantity has a relay function row, the field is a relay threshold and names that
    // function's key as "follows". Otherwise it gets the quantity's own name.
    out.Member("quantity", function ? "relay" : NameOf(kQuantities, row.quantity));
    if (function)
        out.Member("follows", function->key);
    out.Member("span", row.tenthsSpan == TenthsSpan::Offset ? "offset" : "limit");
    // An empty otherLimit, or a key that finds no row, leaves "otherLimit" out.
    if (const SettingRow* other = row.otherLimit.empty() ? nullptr : FindSettingRow(row.otherLimit)) {
        out.Key("otherLimit");
        out.Open('{');
        out.Member("key", other->key);
        // For example, a label of "High limit" gives the name "the high limit".
        out.Member("name", "the " + Lower(other->label));
        out.Key("side");
        out.Number(row.limitSide);
        out.Close('}');
    }
}

// A relay function names the values it switches on, and whose they are.
void ChoiceMembers(JsonWriter& out, const SettingRow& row) {
    out.Key("names");
    out.Strings(row.names);
    out.Key("sentByName");
    out.Bool(row.sentByName);
    bool switches = false;
    // Scans every Tenths row whose relay function row is this row. The "thresholds" array is
    // opened at the first match only, so a choice with none has neither "thresholds" nor "owner".
    for (const SettingRow& other : SettingRows()) {
        if (other.kind != SettingKind::Tenths || RelayFunctionRow(other.quantity) != &row)
            continue;
        if (!switches) {
            out.Key("thresholds");
            out.Open('[');
            switches = true;
        }
        out.String(other.key);
    }
    if (switches) {
        out.Close(']');
        out.Member("owner", Lower(row.section));
    }
}

void Field(JsonWriter& out, const SettingRow& row) {
    out.Open('{');
    out.Member("key", row.key);
    out.Member("label", row.label);
    out.Member("hint", row.hint);
    switch (row.kind) {
    case SettingKind::Tenths:
        out.Member("kind", "tenths");
        TenthsMembers(out, row);
        break;
    case SettingKind::Number:
        out.Member("kind", "number");
        out.Member("range", NameOf(kNumberSpans, row.numberSpan));
        break;
    case SettingKind::Choice:
        out.Member("kind", "choice");
        ChoiceMembers(out, row);
        break;
    }
    // "quirk" is always written. The numbers follow in "habit" only for a real habit.
    out.Member("quirk", QuirkName(row.habit.kind));
    Habit(out, row.habit);
    // The "linkCut" key is always written, with null when the row has no link cut.
    out.Key("linkCut");
    if (row.linkCut) {
        out.Open('{');
        out.Member("what", row.linkCut->what);
        out.Member("effect", row.linkCut->effect);
        out.Member("after", row.linkCut->after);
        out.Close('}');
    } else {
        out.Null();
    }
    out.Close('}');
}

void Groups(JsonWriter& out) {
    out.Key("groups");
    out.Open('[');
    for (const SettingGroup& group : SettingGroups()) {
        out.Open('{');
        out.Member("id", group.id);
        out.Member("title", group.title);
        out.Member("note", group.note);
        out.Key("sections");
        out.Open('[');
        // Sections are runs of adjacent rows with the same section name. A name that comes back
        // after another section opens a new section entry.
        const SettingRow* sectionStart = nullptr;
        // Closes the fields array and the section object that are open. It does nothing before the
        // first section of a group.
        const auto closeSection = [&] {
            if (sectionStart == nullptr)
                return;
            out.Close(']');
            out.Close('}');
        };
        for (const SettingRow& row : SettingRows()) {
            if (row.group != group.id)
                continue;
            if (sectionStart == nullptr || row.section != sectionStart->section) {
                closeSection();
                sectionStart = &row;
                out.Open('{');
                out.Member("title", row.section);
                out.Key("fields");
                out.Open('[');
            }
            Field(out, row);
        }
        // Closes the group's last section, if the group had any row.
        closeSection();
        out.Close(']');
        out.Close('}');
    }
    out.Close(']');
}

// Each quantity's ranges by tunit code, for every code the unit has a name for.
void Quantities(JsonWriter& out) {
    // Assumes the settings table has a "tunit" row. The array index in each quantity's list is the
    // tunit code.
    const SettingRow& unit = *FindSettingRow("tunit");
    out.Key("quantities");
    out.Open('{');
    for (const Named<Quantity>& q : kQuantities) {
        out.Key(q.name);
        out.Open('[');
        for (std::size_t tunit = 0; tunit < unit.names.size(); ++tunit) {
            const QuantityRange range = RangeOf(q.value, static_cast<std::uint8_t>(tunit));
            out.Open('{');
            out.Member("unit", range.unit);
            out.Key("limit");
            Pair(out, range.limitMin, range.limitMax);
            out.Key("offset");
            Pair(out, range.offsetMin, range.offsetMax);
            out.Close('}');
        }
        out.Close(']');
    }
    out.Close('}');

    // What each relay function code switches on.
    const SettingRow& function = *RelayFunctionRow(Quantity::Relay1);
    out.Key("relayQuantities");
    out.Open('[');
    for (std::size_t code = 0; code < function.names.size(); ++code)
        out.String(NameOf(kQuantities, RelayQuantity(static_cast<std::int32_t>(code))));
    out.Close(']');

    out.Key("numberRanges");
    out.Open('{');
    for (const Named<NumberSpan>& s : kNumberSpans) {
        const NumberRange range = RangeOf(s.value);
        out.Key(s.name);
        out.Open('{');
        out.Key("min");
        out.Number(range.min);
        out.Key("max");
        out.Number(range.max);
        out.Member("what", range.what);
        out.Close('}');
    }
    out.Close('}');
}

// The page each display_mode code selects: its own below the count, and
// `otherwise` for any other code.
void DisplayPages(JsonWriter& out) {
    // For example, with kDisplayPageCount codes, byCode has one page per code from 0 to count - 1,
    // and "otherwise" is the page for the count itself, which stands for any higher code.
    out.Key("displayPages");
    out.Open('{');
    out.Key("byCode");
    out.Open('[');
    for (int code = 0; code < kDisplayPageCount; ++code)
        out.Number(SelectedDisplayPage(static_cast<std::uint8_t>(code)));
    out.Close(']');
    out.Key("otherwise");
    out.Number(SelectedDisplayPage(kDisplayPageCount));
    out.Close('}');
}

// How long the page follows a change before it gives up, in milliseconds.
void Writes(JsonWriter& out) {
    out.Key("writes");
    out.Open('{');
    out.Key("followLimitMs");
    // The count of kWriteFollowLimit is written as a whole number, using the int64 overload.
    out.Number(static_cast<std::int64_t>(kWriteFollowLimit.count()));
    out.Close('}');
}

// Lists the keys of the rows that wanted accepts, in table order.
template <class Wanted>
void Keys(JsonWriter& out, std::string_view name, Wanted wanted) {
    out.Key(name);
    out.Open('[');
    for (const SettingRow& row : SettingRows())
        if (wanted(row))
            out.String(row.key);
    out.Close(']');
}

std::string Build() {
    JsonWriter out;
    out.Open('{');
    Groups(out);
    out.Key("readOnly");
    out.Open('[');
    for (const ReadOnlySetting& setting : ReadOnlySettings()) {
        out.Open('{');
        out.Member("key", setting.key);
        out.Member("label", setting.label);
        out.Close('}');
    }
    out.Close(']');
    Quantities(out);
    out.Key("keys");
    // The keys in the order SettingWriteOrder gives for writing.
    out.Strings(SettingWriteOrder());
    Keys(out, "linkKeys", [](const SettingRow& row) { return row.linkSetting; });
    Keys(out, "displayKeys", [](const SettingRow& row) { return row.paged; });
    DisplayPages(out);
    Writes(out);
    out.Key("noReading");
    out.Number(kNoReading);
    out.Close('}');
    return std::move(out.text);
}

} // namespace

const std::string& SettingsModelDocument() {
    // Built on the first call and kept. C++ runs this initialisation once, even when several
    // threads make the first call together.
    static const std::string document = Build();
    return document;
}

} // namespace qvm::web
