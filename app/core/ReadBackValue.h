#pragma once

#include "SettingsModel.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace qvm {

// The value the readout shows once the device took the row's send text, as
// the write endpoint converts it: a name by its code, a number cut to the
// field's width, and the device's habits (Quirk) applied. Empty for a text
// the endpoint ignores (an unknown relay function keeps its code).
std::optional<std::int32_t> ReadBackValue(const SettingRow& row, std::string_view sendText);

} // namespace qvm
