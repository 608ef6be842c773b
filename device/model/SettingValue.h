#pragma once

#include "DATA_QVM.h"
#include "SettingsModel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvm {

// A setting's value as the operator reads and types it, and as the readout
// and the setting write endpoint carry it, with the same rules as the
// settings form. A value here is always the readout's number: tenths of
// the unit, a choice's code, or the number itself. `settings` gives the
// unit and the relay functions that tenths depend on.

// The unit of a tenths setting ("°C", "°F", "%RH", or "" for a relay of
// unnamed function); "" for the others.
std::string_view UnitOf(const SettingRow& row, const DATA_QVM& settings);

// What the form's control shows for a readout value: tenths with one
// decimal, a choice's name (its code, for a choice sent by code), a number
// as it is; "" for a code without a name.
std::string ControlText(const SettingRow& row, std::int32_t value);

// The value that the operator's text asks for, or nothing when the setting
// cannot hold it. Takes what the form takes (a decimal comma, at most one
// decimal, a whole number, a choice's control text) and a choice's name in
// any case; ranges as RangeOf gives them.
std::optional<std::int32_t> ParseSettingText(const SettingRow& row, std::string_view text,
                                             const DATA_QVM& settings);

// What the setting can hold, in words: "a number from -50.0 to 150.0 °C,
// one decimal".
std::string AllowedText(const SettingRow& row, const DATA_QVM& settings);

// The setting as messages name it: "Upper limit (uplimit)".
std::string NamedSetting(const SettingRow& row);

// Tenths as the form shows them: "-0.5", "21.0".
std::string TenthsText(std::int64_t tenths);

// The value for a reader: "21.5 °C", "Celsius", "7", "code 9".
std::string ShownValue(const SettingRow& row, std::int32_t value, const DATA_QVM& settings);

// Why the setting cannot hold a readout value, in the value's own unit:
// "-5.0 %RH is out of range: it takes a number from 0.0 to 100.0 %RH, one
// decimal", "code 9 is not one of ...".
std::string OutOfRangeText(const SettingRow& row, std::int32_t value, const DATA_QVM& settings);

// Why ParseSettingText refused the operator's text: a number out of range
// as OutOfRangeText says it, anything else shown (printable) as typed.
std::string RefusalText(const SettingRow& row, std::string_view typed, const DATA_QVM& settings);

// The text the form sends to the setting write endpoint for a value.
std::string SendText(const SettingRow& row, std::int32_t value);

// Whether a readout value is what the device shows once it has taken a
// written value: 1 kept as 3, any nonzero code as the second name.
bool ReadsAs(const SettingRow& row, std::int32_t readout, std::int32_t written);

// The readout's field of the row set to value, so that later settings are
// judged in the units it gives.
void StoreValue(const SettingRow& row, DATA_QVM& settings, std::int32_t value);

} // namespace qvm
