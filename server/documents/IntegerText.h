#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace qvm::web {

// A value text that is no whole number; what() is the text the browser gets.
class InvalidIntegerValue : public std::runtime_error {
public:
    explicit InvalidIntegerValue(std::string_view text);
};

// A signed 32-bit whole number: leading blanks, an optional "+" or "-", then
// decimal digits, or hexadecimal digits after "$", "x", "X", "0x" or "0X";
// nothing after the digits. Empty when the text is not such a number or lies
// outside the int32 range.
std::optional<std::int32_t> ParseInteger(std::string_view text);

// As ParseInteger; throws InvalidIntegerValue for a text it refuses.
std::int32_t StrToInt(std::string_view text);

} // namespace qvm::web
