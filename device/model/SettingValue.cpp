/*
 * Converts setting values between readout numbers and text. It parses what a form sends (tenths
 * with a point or a comma, whole numbers, or a choice's name or control text), checks the value
 * against the row's range, and builds the texts that are shown, sent and refused. Tenths stay
 * integers throughout, so 21.5 is 215. Tenths ranges come from the settings image and its tunit.
 */
#include "SettingValue.h"

#include "PrintableText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <type_traits>

namespace qvm {
namespace {

// Far more than any value takes; a longer text is shown cut.
constexpr std::size_t kTypedChars = 64;

// Digits beyond this many cannot make a value that any range takes.
constexpr std::size_t kMaxDigits = 12;

// negative is true only for a leading '-', but a leading '+' is stripped too. Only one sign is
// removed, so "--5" leaves "-5", which AllDigits then refuses.
std::string_view WithoutSign(std::string_view text, bool& negative) {
    negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+'))
        text.remove_prefix(1);
    return text;
}

bool AllDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A run of digits as a number; leading zeros do not count towards the limit.
std::optional<std::int64_t> DigitsValue(std::string_view digits) {
    // For all zeros, find_first_not_of gives npos, and min clamps it to the size, so "000" reads
    // 0. Twelve significant digits stay far below the int64 limit, so the loop cannot overflow.
    const std::size_t first = std::min(digits.find_first_not_of('0'), digits.size());
    if (digits.size() - first > kMaxDigits)
        return std::nullopt;
    std::int64_t n = 0;
    for (const char c : digits.substr(first))
        n = n * 10 + (c - '0');
    return n;
}

// [+-]digits, as the form reads a whole number.
std::optional<std::int64_t> WholeNumber(std::string_view text) {
    bool negative = false;
    const std::string_view digits = WithoutSign(text, negative);
    // An empty body ("", "+", "-") is refused. Leading zeros pass, so "-007" reads -7.
    if (digits.empty() || !AllDigits(digits))
        return std::nullopt;
    const auto n = DigitsValue(digits);
    return n ? std::optional(negative ? -*n : *n) : std::nullopt;
}

// [+-](digits[sep[digit]] | sep digit), sep a point or a comma, in tenths.
std::optional<std::int64_t> TenthsNumber(std::string_view text) {
    bool negative = false;
    const std::string_view body = WithoutSign(text, negative);
    // Only the first point or comma separates. A second one stays in decimal, where AllDigits
    // refuses it; more than one decimal digit is refused too.
    const std::size_t sep = body.find_first_of(".,");
    const std::string_view whole = body.substr(0, sep);
    const std::string_view decimal = sep == std::string_view::npos ? std::string_view() : body.substr(sep + 1);
    if (!AllDigits(whole) || !AllDigits(decimal) || decimal.size() > 1)
        return std::nullopt;
    // A lone separator or sign has neither part. Otherwise ".5" reads 5, "3." reads 30 and "-2,5"
    // reads -25.
    if (whole.empty() && decimal.empty())
        return std::nullopt;
    const auto n = whole.empty() ? std::optional<std::int64_t>(0) : DigitsValue(whole);
    if (!n)
        return std::nullopt;
    const std::int64_t tenths = *n * 10 + (decimal.empty() ? 0 : decimal.front() - '0');
    return negative ? -tenths : tenths;
}

// Turns a range limit in units into readout tenths, rounded to the nearest: 12.5 gives 125.
std::int64_t Tenths(double units) { return std::llround(units * 10); }

struct Span {
    std::int64_t min, max; // in the readout's numbers
};

Span TenthsSpanOf(const SettingRow& row, const DATA_QVM& settings) {
    const QuantityRange q = RangeOf(QuantityOf(row, settings), settings.tunit);
    // Offset rows are checked against the quantity's offset limits, and every other tenths row
    // against its limits.
    return row.tenthsSpan == TenthsSpan::Offset ? Span{Tenths(q.offsetMin), Tenths(q.offsetMax)}
                                                : Span{Tenths(q.limitMin), Tenths(q.limitMax)};
}

bool SameLetters(std::string_view a, std::string_view b) {
    // Compares the lengths first, then each letter ignoring case. Going through unsigned char
    // keeps tolower defined for bytes above 127.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::optional<std::int32_t> InSpan(std::optional<std::int64_t> n, Span span) {
    // Both bounds are inclusive. A text that did not parse and a number outside the span both give
    // nothing.
    if (!n || *n < span.min || *n > span.max)
        return std::nullopt;
    return static_cast<std::int32_t>(*n);
}

// The place in the row's names of a choice's readout value; nothing for a
// code without a name.
std::optional<std::size_t> NameIndex(const SettingRow& row, std::int32_t value) {
    // A negative code, or one past the last name, has no name.
    const std::int32_t code = CodeRead(row, value);
    if (code < 0 || code >= static_cast<std::int32_t>(row.names.size()))
        return std::nullopt;
    return static_cast<std::size_t>(code);
}

} // namespace

std::string NamedSetting(const SettingRow& row) {
    return std::string(row.label) + " (" + std::string(row.key) + ")";
}

std::string TenthsText(std::int64_t tenths) {
    // Sign and magnitude are handled apart, so -5 prints "-0.5" rather than the "0.-5" the signed
    // division and remainder would give.
    const std::int64_t magnitude = tenths < 0 ? -tenths : tenths;
    return (tenths < 0 ? "-" : "") + std::to_string(magnitude / 10) + "." + std::to_string(magnitude % 10);
}

std::string_view UnitOf(const SettingRow& row, const DATA_QVM& settings) {
    return row.kind == SettingKind::Tenths ? RangeOf(QuantityOf(row, settings), settings.tunit).unit
                                           : std::string_view();
}

std::string ControlText(const SettingRow& row, std::int32_t value) {
    switch (row.kind) {
    case SettingKind::Tenths:
        return TenthsText(value);
    case SettingKind::Number:
        return std::to_string(value);
    case SettingKind::Choice:
        break;
    }
    const auto index = NameIndex(row, value);
    if (!index)
        return {};
    // Rows sent by name send the name itself; the others send its index as digits. A code with no
    // name gives empty text.
    return row.sentByName ? std::string(row.names[*index]) : std::to_string(*index);
}

std::optional<std::int32_t> ParseSettingText(const SettingRow& row, std::string_view text,
                                             const DATA_QVM& settings) {
    switch (row.kind) {
    case SettingKind::Tenths:
        return InSpan(TenthsNumber(text), TenthsSpanOf(row, settings));
    case SettingKind::Number: {
        const NumberRange range = RangeOf(row.numberSpan);
        return InSpan(WholeNumber(text), {range.min, range.max});
    }
    case SettingKind::Choice:
        break;
    }
    // A choice matches its name in any case, or its control text (such as the index "2" on a row
    // not sent by name). The lowest matching code wins.
    for (std::size_t code = 0; code < row.names.size(); ++code) {
        const auto n = static_cast<std::int32_t>(code);
        if (SameLetters(text, row.names[code]) || text == ControlText(row, n))
            return n;
    }
    return std::nullopt;
}

std::string AllowedText(const SettingRow& row, const DATA_QVM& settings) {
    switch (row.kind) {
    case SettingKind::Tenths: {
        const Span span = TenthsSpanOf(row, settings);
        const std::string_view unit = UnitOf(row, settings);
        return "a number from " + TenthsText(span.min) + " to " + TenthsText(span.max) +
               (unit.empty() ? "" : " " + std::string(unit)) + ", one decimal";
    }
    case SettingKind::Number: {
        const NumberRange range = RangeOf(row.numberSpan);
        return "a whole number from " + std::to_string(range.min) + " to " + std::to_string(range.max) + " (" +
               std::string(range.what) + ")";
    }
    case SettingKind::Choice:
        break;
    }
    std::string names;
    for (const std::string_view name : row.names)
        names += (names.empty() ? "" : ", ") + std::string(name);
    return "one of " + names;
}

std::string ShownValue(const SettingRow& row, std::int32_t value, const DATA_QVM& settings) {
    if (row.kind == SettingKind::Choice) {
        const auto index = NameIndex(row, value);
        // A code with no name is still shown, by its readout number.
        return index ? std::string(row.names[*index]) : "code " + std::to_string(value);
    }
    const std::string_view unit = UnitOf(row, settings);
    return ControlText(row, value) + (unit.empty() ? "" : " " + std::string(unit));
}

std::string OutOfRangeText(const SettingRow& row, std::int32_t value, const DATA_QVM& settings) {
    return ShownValue(row, value, settings) + (row.kind == SettingKind::Choice ? " is not " : " is out of range: it takes ") +
           AllowedText(row, settings);
}

std::string RefusalText(const SettingRow& row, std::string_view typed, const DATA_QVM& settings) {
    // Text that parses as a number of the row's kind and fits int32 is refused as out of range,
    // with its value shown. Anything else, every choice included, is quoted, made printable and
    // cut to kTypedChars characters.
    const std::optional<std::int64_t> n = row.kind == SettingKind::Tenths   ? TenthsNumber(typed)
                                          : row.kind == SettingKind::Number ? WholeNumber(typed)
                                                                            : std::nullopt;
    if (n && *n >= std::numeric_limits<std::int32_t>::min() && *n <= std::numeric_limits<std::int32_t>::max())
        return OutOfRangeText(row, static_cast<std::int32_t>(*n), settings);
    return "\"" + PrintableText(typed, kTypedChars) + "\" is not " + AllowedText(row, settings);
}

std::string SendText(const SettingRow& row, std::int32_t value) {
    // Tenths and whole numbers are sent as the readout integer (215, not 21.5), and a choice as
    // its control text.
    return row.kind == SettingKind::Choice ? ControlText(row, value) : std::to_string(value);
}

bool ReadsAs(const SettingRow& row, std::int32_t readout, std::int32_t written) {
    // Both sides are reduced to the code the readout shows, the written value first cut to what
    // the device keeps, so bits the field drops make no mismatch.
    return CodeRead(row, readout) == CodeRead(row, KeptValue(row, written));
}

void StoreValue(const SettingRow& row, DATA_QVM& settings, std::int32_t value) {
    StoreInField(row.field, value, settings);
}

} // namespace qvm
