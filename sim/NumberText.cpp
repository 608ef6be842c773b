/*
 * Parses a bounded whole number. Base 16 is chosen only when the 0x or 0X prefix has more text
 * after it.
 */
#include "NumberText.h"

#include "WholeNumber.h"


namespace qvm::sim {

std::optional<long> ParseNumber(std::string_view text, long min, long max) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // A minus sign after the hex prefix is refused, so negative numbers exist only in decimal.
    if (text.empty() || (base == 16 && text[0] == '-'))
        return std::nullopt;
    const auto value = ParseWholeNumber<long>(text, base);
    if (!value || *value < min || *value > max)
        return std::nullopt;
    return value;
}

} // namespace qvm::sim
