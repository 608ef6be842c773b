#pragma once

#include <cstddef>
#include <cstdint>

namespace qvm::web {

// Fills the bytes from the operating system's random source, which is fit
// for secrets. Throws std::system_error when it fails.
void SystemRandomBytes(std::uint8_t* bytes, std::size_t count);

} // namespace qvm::web
