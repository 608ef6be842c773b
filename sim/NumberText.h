#pragma once

#include <optional>
#include <string_view>

namespace qvm::sim {

// A whole number written in decimal (optionally negative) or in hexadecimal
// after "0x", with nothing around it; nothing when the text is anything else
// or the number lies outside min..max.
std::optional<long> ParseNumber(std::string_view text, long min, long max);

} // namespace qvm::sim
