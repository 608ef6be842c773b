#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace qvm::sim {

// The registers that serve a version text from kVersionLengthRegister on:
// first the number n of registers the text occupies (low byte), then the
// text, two characters per register, the first in the high byte, an odd
// length padded with a zero byte. Throws UsageError when n would not fit in a byte.
std::vector<std::uint16_t> VersionRegisters(std::string_view text);

} // namespace qvm::sim
