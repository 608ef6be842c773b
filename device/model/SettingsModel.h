#pragma once

#include "DATA_QVM.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

namespace qvm {

// Every writable setting of the device in one table: where the readout
// keeps it, which register takes it and which one reports it, how the
// register holds its number, what the number means to the operator, what it
// can hold, what the device does with it, and where the form shows it. The
// decode, the write endpoint, the metrics, the command-line commands and the
// page (through the model document the program serves) all read it from
// here.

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

// How many bits of its register a setting's number takes.
enum class RegisterWidth {
    LowByte, // the low byte; the device sends 0 in the high byte
    Word,    // all 16 bits
};

// How a register that holds a letter reads back as a code.
enum class LetterReading {
    OtherIsLast,  // its place among the letters; any other letter is the last code
    OtherIsFirst, // its place among the letters; any other letter is the first code
    DigitValue,   // the letters are digits: the low four bits are the code
};

// What the device does with a written value, as a later readout shows it.
struct DeviceHabit {
    enum class Kind {
        None,
        KeepsAs,        // it keeps `kept` for a written `written`
        ReadsNonZeroAs, // any code but 0 reads as the code `kept`
    };
    Kind kind = Kind::None;
    std::int32_t written = 0;
    std::int32_t kept = 0;
};

// The device keeps three display pages, each kPageStride registers after
// the one before it.
inline constexpr int kDisplayPageCount = 3;
inline constexpr int kPageStride = 15;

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
    // The register the readout reads it from (page 0's for a paged one).
    int readReg = reg;
    // A paged setting's field on each display page; `field` is the selected
    // page's.
    std::array<SettingField, kDisplayPageCount> pageFields = {};
    RegisterWidth width = RegisterWidth::LowByte;
    // The register's bits are a signed number (the tenths settings).
    bool isSigned = false;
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
    LetterReading letterReading = LetterReading::OtherIsLast;
    DeviceHabit habit = {};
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

// The display page that a display_mode code selects: its own for a page's
// number, page 0 for any other code.
int SelectedDisplayPage(std::uint8_t displayMode);

// The register the readout reads the row from on a display page (the
// row's only one for a setting that is not paged).
int ReadRegisterFor(const SettingRow& row, int page);

// The field a display page keeps the row in (`field` for one not paged).
SettingField PageFieldOf(const SettingRow& row, int page);

ImageField ImageFieldOf(SettingField field);

// The number in a setting's field of an image, and a number stored there as
// the field holds it (the low 8 bits for an 8-bit field).
std::int32_t FieldValueIn(SettingField field, const DATA_QVM& image);
void StoreInField(SettingField field, std::int32_t value, DATA_QVM& image);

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

// A value as the row's field holds it: the low 8 bits for an 8-bit field.
std::int32_t FieldValue(const SettingRow& row, std::int32_t value);

// What the device keeps for a written value, by its habit.
std::int32_t KeptValue(const SettingRow& row, std::int32_t value);

// The code a choice's readout value stands for, by the device's habit (any
// brightness mode but 0 is Automatic).
std::int32_t CodeRead(const SettingRow& row, std::int32_t readout);

// The register value a write of the readout value `value` sends (its low
// 16 bits go on the wire): its letter in a register of letters, else the
// value.
std::int32_t RegisterValueOf(const SettingRow& row, std::int32_t value);

// The readout value of a register's bytes (high byte first).
std::int32_t ValueOfRegister(const SettingRow& row, std::uint8_t hi, std::uint8_t lo);

} // namespace qvm
