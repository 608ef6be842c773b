/*
 * Encodes a version text as holding-register values: a count word followed by the packed text.
 */
#include "VersionRegisters.h"

#include "UsageError.h"

#include <string>

namespace qvm::sim {

std::vector<std::uint16_t> VersionRegisters(std::string_view text) {
    // This rounds up, so "abc" takes 2 registers and gives {2, 'a'<<8|'b', 'c'<<8|0}. Empty text
    // yields just {0}, and 511 characters would need 256 registers and throw.
    const std::size_t textRegisters = (text.size() + 1) / 2;
    if (textRegisters > 255)
        throw UsageError("version text of " + std::to_string(text.size()) + " characters is longer than 510");
    std::vector<std::uint16_t> registers{static_cast<std::uint16_t>(textRegisters)};
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const auto high = static_cast<unsigned char>(text[i]);
        const auto low = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
        registers.push_back(static_cast<std::uint16_t>(high << 8 | low));
    }
    return registers;
}

} // namespace qvm::sim
