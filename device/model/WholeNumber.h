#pragma once

#include <charconv>
#include <concepts>
#include <optional>
#include <string_view>

namespace qvm {

// The whole text as a number in base: its digits, after a "-" for a signed
// Number; nothing for an empty text, a "+", blanks, anything after the
// digits, or a value outside Number's range.
template <std::integral Number>
std::optional<Number> ParseWholeNumber(std::string_view text, int base = 10) {
    Number value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (error != std::errc{} || stop != end)
        return std::nullopt;
    return value;
}

} // namespace qvm
