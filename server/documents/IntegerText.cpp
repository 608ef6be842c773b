/*
 * Parses whole-number texts for the web pages. ParseInteger skips leading spaces and one sign,
 * then tries each prefix of kRadixes in order, and Magnitude reads the digits that follow in that
 * prefix's base. The sign is applied to the magnitude, and the result must fit in int32. StrToInt
 * turns a refusal into an InvalidIntegerValue whose message quotes the text.
 */
#include "IntegerText.h"

#include "HexDigit.h"

#include <array>
#include <string>

namespace qvm::web {
namespace {

struct Radix {
    std::string_view prefix;
    int base;
};

// Tried in order, so "0x" is seen before a plain "0".
constexpr std::array<Radix, 6> kRadixes{{
    {"$", 16},
    {"0x", 16},
    {"0X", 16},
    {"x", 16},
    {"X", 16},
    {"", 10},
}};

// The magnitude of at least one digit and nothing else; empty beyond 2^31,
// which only a minus sign can still use.
std::optional<std::int64_t> Magnitude(std::string_view digits, int base) {
    // 2^31 is allowed because its negative, -2147483648, still fits in int32; ParseInteger refuses
    // the positive 2147483648.
    constexpr std::int64_t kLimit = std::int64_t{1} << 31;
    if (digits.empty())
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : digits) {
        // A negative result, or a digit at or above the base, refuses the text. For example, "1a"
        // in base 10 gives 10.
        const int digit = HexDigitValue(c);
        if (digit < 0 || digit >= base)
            return std::nullopt;
        value = value * base + digit;
        // Stopping as soon as the value passes 2^31 keeps value * base + digit far inside int64 on
        // the next step.
        if (value > kLimit)
            return std::nullopt;
    }
    return value;
}

} // namespace

InvalidIntegerValue::InvalidIntegerValue(std::string_view text)
    : std::runtime_error("'" + std::string(text) + "' is not a valid integer value") {}

std::optional<std::int32_t> ParseInteger(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // The empty prefix comes last and always matches, so decimal is the fallback. A prefix with
    // nothing after it, such as "x", reaches Magnitude with no digits and is refused.
    for (const Radix& radix : kRadixes) {
        if (!text.starts_with(radix.prefix))
            continue;
        const auto magnitude = Magnitude(text.substr(radix.prefix.size()), radix.base);
        if (!magnitude)
            return std::nullopt;
        // For example, "-0x80000000" gives a magnitude of 2147483648 and a value of -2147483648,
        // which is kept, while "0x80000000" stays above INT32_MAX.
        const std::int64_t value = negative ? -*magnitude : *magnitude;
        if (value > INT32_MAX)
            return std::nullopt;
        return static_cast<std::int32_t>(value);
    }
    return std::nullopt;
}

std::int32_t StrToInt(std::string_view text) {
    const auto value = ParseInteger(text);
    if (!value)
        throw InvalidIntegerValue(text);
    return *value;
}

} // namespace qvm::web
