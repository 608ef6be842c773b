#pragma once

#include "DATA_QVM.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

namespace qvm {

// Every writable setting of the device in one table: where the readout
// keeps it, which register takes it, what its number means to the operator,
// what it can hold, and where the form shows it. The write endpoint, the
// metrics, the command-line commands and the page (through the model
// document the program serves) all read it from here.

// The image field that the readout reports the setting from.
using SettingField = std::variant<std::int32_t DATA_QVM::*, std::uint8_t DATA_QVM::*>;

enum class SettingKind {
    Tenths, // a temperature or humidity value, kept in tenths of its unit
    Number, // a whole number that stays a number: a device code, an address
    Choice, // a code with a name for each value
};

// What a tenths setting measures: a fixed quantity, or whatever the relay's
// function switches on (a temperature or a humidity).
enum class Quantity { Temperature, Humidity, Relay1, Relay2 };

// Which of the quantity's ranges a tenths setting takes.
enum class TenthsSpan { Limit, Offset };

// What a number register holds back unchanged, as the device reads it.
enum class NumberSpan { Byte, Unsigned16, SlaveAddress };

// A change after which the device no longer answers as before: what it is,
// what happens, and what the operator does afterwards.
struct LinkCut {
    std::string_view what;
    std::string_view effect;
    std::string_view after;
};

// Device habits that a readout shows after a write.
enum class Quirk {
    None,
    OneKeptAsThree,      // a written 1 reads back as 3
    NonZeroIsSecondName, // any code but 0 reads as the second name
};

struct SettingRow {
    std::string_view key;
    SettingField field;
    std::string_view group;   // the id of its group in kSettingGroups
    std::string_view section; // the section title within the group; "" for none
    std::string_view label;
    std::string_view hint; // a short help text beside the control; "" for none
    SettingKind kind;
    // The register written. A paged one is display page 0's: pages 1 and 2
    // have theirs kPageStride and twice that above it, and the page that
    // display_mode selects takes the write.
    int reg;
    bool paged;
    // The register's 16 bits are a signed number (the tenths settings).
    bool isSigned;
    Quantity quantity = Quantity::Temperature; // Tenths only
    TenthsSpan tenthsSpan = TenthsSpan::Limit; // Tenths only
    NumberSpan numberSpan = NumberSpan::Byte;  // Number only
    // Choice only: the names by code. The write endpoint takes the name when
    // sentByName, else the code as a number.
    std::span<const std::string_view> names = {};
    bool sentByName = false;
    // A register that holds a character gets, for code n, the n-th letter
    // (the last one for any higher code); "" for one that gets the value.
    std::string_view letters = {};
    Quirk quirk = Quirk::None;
    // A setting of the device's serial links: a restore leaves it alone
    // unless asked, and the commands change it only when allowed.
    bool linkSetting = false;
    // Set for a link setting whose change cuts the configurator's own link.
    const LinkCut* linkCut = nullptr;
    // Tenths limits of a pair only: the key of the other limit, and which
    // side of it this one belongs on (1 above, -1 below).
    std::string_view otherLimit = {};
    int limitSide = 0;
};

inline constexpr int kPageStride = 15;

// A tenths setting's register holds its value times this.
inline constexpr int kTenthsPerUnit = 10;

struct SettingGroup {
    std::string_view id;
    std::string_view title;
    std::string_view note; // "" for none
};

// A value the readout carries that no write changes.
struct ReadOnlySetting {
    std::string_view key;
    std::string_view label;
};

// The range of a tenths setting in its unit, for one quantity.
struct QuantityRange {
    std::string_view unit; // "" for a relay function without a name
    double limitMin, limitMax;
    double offsetMin, offsetMax;
};

struct NumberRange {
    std::int32_t min, max;
    std::string_view what;
};

// The settings in the order the form shows them.
std::span<const SettingRow> SettingRows();
std::span<const SettingGroup> SettingGroups();
std::span<const ReadOnlySetting> ReadOnlySettings();

// The row of a key; nullptr for a key that is no writable setting.
const SettingRow* FindSettingRow(std::string_view key);

// The keys in the order a restore writes them: the display page first,
// since the display values that follow belong to it; the changes that cut
// the link last, so that the others still reach the device.
std::span<const std::string_view> SettingWriteOrder();

// The display page that a display_mode code selects.
int SelectedDisplayPage(std::uint8_t displayMode);

// The register a write of the row goes to while display_mode is as given.
int RegisterFor(const SettingRow& row, std::uint8_t displayMode);

// What a relay function code switches on; Quantity::Relay1 for a code
// without a name (its values are tenths of no known unit).
Quantity RelayQuantity(std::int32_t functionCode);

// The row of the relay function that a Relay1 or Relay2 quantity follows;
// nullptr for a fixed quantity.
const SettingRow* RelayFunctionRow(Quantity quantity);

// The code of a choice's name; empty for a name the row does not have.
std::optional<std::int32_t> CodeOfName(const SettingRow& row, std::string_view name);

// The quantity a tenths row measures with the settings as they are now:
// Temperature, Humidity, or (for a relay of unnamed function) Relay1.
Quantity QuantityOf(const SettingRow& row, const DATA_QVM& settings);

// The ranges of a quantity; Relay1 or Relay2 give the unnamed range.
QuantityRange RangeOf(Quantity quantity, std::uint8_t tunit);

NumberRange RangeOf(NumberSpan span);

// The readout's value of the row.
std::int32_t ReadoutValue(const SettingRow& row, const DATA_QVM& image);

} // namespace qvm
