#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace qvm::sim {

// The holding register that opens the device's version text.
inline constexpr int kVersionRegister = 8000;

// The registers that serve a version text from kVersionRegister on: first the
// number n of registers the text occupies (low byte), then the text, two
// characters per register, the first in the high byte, an odd length padded
// with a zero byte. Throws UsageError when n would not fit in a byte.
std::vector<std::uint16_t> VersionRegisters(std::string_view text);

} // namespace qvm::sim
