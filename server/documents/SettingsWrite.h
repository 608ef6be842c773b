#pragma once

#include "DeviceRoster.h"
#include "EndpointAnswer.h"
#include "SettingsModel.h"
#include "WriteQueue.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace qvm::web {

// "/setdata.cgi": parameterText is key:value. Queues the register write of
// the requested value and records the key's write state as queued, both or
// neither: a full queue gives a 503 refusal and changes nothing. The image
// keeps the device's value until a read reports the new one. An unknown
// key (also an empty one, or no ":") changes nothing and queues nothing.
// Answers the empty text. Throws InvalidIntegerValue, before any change, for
// a number it cannot read.
EndpointAnswer SetData(std::string_view parameterText, const RosterDevice& device, WriteQueue& writes);

// The value the text of a "/setdata.cgi" change asks for; empty when the
// field keeps its own. A choice sent by name between two names takes any
// text but the first as the second; in a longer list an unknown name
// changes nothing. Every other setting comes as a whole number (tenths for
// a tenths setting). Throws InvalidIntegerValue for a number it cannot read.
std::optional<std::int32_t> RequestedValue(const SettingRow& row, std::string_view valueText);

// The readout's value of the row once the device took a write of valueText
// through SetData; empty for a text that changes nothing.
std::optional<std::int32_t> ReadoutAfterSetData(const SettingRow& row, std::string_view valueText);

} // namespace qvm::web
