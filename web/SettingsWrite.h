#pragma once

#include "DeviceImage.h"
#include "EndpointAnswer.h"
#include "SettingsModel.h"
#include "WriteQueue.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace qvm::web {

// "/setdata.cgi": parameterText is key:value. Queues the register write of
// the converted value and records the key's write state as queued, both or
// neither: a full queue gives a 503 refusal and changes nothing. The image
// keeps the device's value until a read reports the new one. An unknown
// key (also an empty one, or no ":") changes nothing and queues nothing.
// Answers the empty text. Throws InvalidIntegerValue, before any change, for
// a number it cannot read.
EndpointAnswer SetData(std::string_view parameterText, DeviceImage& image, WriteQueue& writes);

// The readout's value of the row once the device took a write of valueText
// through SetData; empty for a text that changes nothing.
std::optional<std::int32_t> ValueTaken(const SettingRow& row, std::string_view valueText);

} // namespace qvm::web
