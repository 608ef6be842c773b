#include "SettingsWrite.h"

#include "IntegerText.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

namespace qvm::web {
namespace {

enum class Kind {
    Number,        // the value text as a whole number
    SensorConnect, // a number, of which a stored 1 becomes 3
    FunctionText,  // a relay function's name; an unknown name keeps the code
    FixedText,     // one exact text gives 0, every other text 1
};

struct Conversion {
    Kind kind;
    std::string_view codeZeroText = {};
};

constexpr Conversion kNumber{Kind::Number};
constexpr Conversion kSensorConnect{Kind::SensorConnect};
constexpr Conversion kFunctionText{Kind::FunctionText};
constexpr Conversion FixedText(std::string_view codeZeroText) { return {Kind::FixedText, codeZeroText}; }

struct Register {
    int number; // the register, or page 0's register of a display setting
    bool paged; // pages 1 and 2 have theirs 15 and 30 above page 0's
};

constexpr Register At(int number) { return {number, false}; }
constexpr Register Paged(int page0Number) { return {page0Number, true}; }
constexpr int kPageStride = 15;

// Registers that hold a character get, for code n, the n-th letter (the last
// one for any higher code); the others get the stored value.
constexpr std::string_view kStoredValue = "";
constexpr std::string_view kParityLetters = "NOE";
constexpr std::string_view kUnitLetters = "CF";
constexpr std::string_view kDigits = "01";

using SettingField = std::variant<std::int32_t DATA_QVM::*, std::uint8_t DATA_QVM::*>;

struct SettingRow {
    std::string_view key;
    SettingField field;
    Conversion conversion;
    Register reg;
    std::string_view letters;
};

// In the order the keys are tried.
constexpr std::array<SettingRow, 43> kSettings{{
    {"offset", &DATA_QVM::offset, kNumber, Paged(2000), kStoredValue},
    {"tunit", &DATA_QVM::tunit, FixedText("Celsius"), At(1006), kUnitLetters},
    {"dspcolor", &DATA_QVM::dspcolor, kNumber, Paged(2006), kStoredValue},
    {"uplimit", &DATA_QVM::uplimit, kNumber, Paged(2001), kStoredValue},
    {"lolimit", &DATA_QVM::lolimit, kNumber, Paged(2002), kStoredValue},
    {"colortemp", &DATA_QVM::colortemp, kNumber, Paged(2004), kStoredValue},
    {"nuoflevelcoltemp", &DATA_QVM::nuoflevelcoltemp, kNumber, Paged(2005), kStoredValue},
    {"blinkdisplay", &DATA_QVM::blinkdisplay, kNumber, Paged(2003), kStoredValue},
    {"rele1_func", &DATA_QVM::rele1_func, kFunctionText, At(101), kStoredValue},
    {"relay1Off", &DATA_QVM::relay1Off, kNumber, At(102), kStoredValue},
    {"relay1On", &DATA_QVM::relay1On, kNumber, At(103), kStoredValue},
    {"relay1_OnOff", &DATA_QVM::relay1_OnOff, kNumber, At(100), kStoredValue},
    {"offsetHu", &DATA_QVM::offsetHu, kNumber, Paged(2200), kStoredValue},
    {"dspcolorHu", &DATA_QVM::dspcolorHu, kNumber, Paged(2206), kStoredValue},
    {"uplimitHu", &DATA_QVM::uplimitHu, kNumber, Paged(2201), kStoredValue},
    {"lolimitHu", &DATA_QVM::lolimitHu, kNumber, Paged(2202), kStoredValue},
    {"colortempHu", &DATA_QVM::colortempHu, kNumber, Paged(2204), kStoredValue},
    {"nuoflevelcolhum", &DATA_QVM::nuoflevelcolhum, kNumber, Paged(2205), kStoredValue},
    {"blinkdisplayHu", &DATA_QVM::blinkdisplayHu, kNumber, Paged(2203), kStoredValue},
    {"rele2_func", &DATA_QVM::rele2_func, kFunctionText, At(106), kStoredValue},
    {"relay2Off", &DATA_QVM::relay2Off, kNumber, At(107), kStoredValue},
    {"relay2On", &DATA_QVM::relay2On, kNumber, At(108), kStoredValue},
    {"relay2_OnOff", &DATA_QVM::relay2_OnOff, kNumber, At(105), kStoredValue},
    {"display_mode", &DATA_QVM::display_mode, kNumber, At(125), kStoredValue},
    {"brmode", &DATA_QVM::brmode, FixedText("Direct"), At(3000), kDigits},
    {"brlevel", &DATA_QVM::brlevel, kNumber, At(3001), kStoredValue},
    {"addr_rs485", &DATA_QVM::addr_rs485, kNumber, At(1000), kStoredValue},
    // The USB port's settings are written to 1004 and 1005, not to the
    // registers 1011 and 1013 that the readout reads.
    {"usb_bdrate", &DATA_QVM::usb_bdrate, kNumber, At(1004), kStoredValue},
    {"usb_parity", &DATA_QVM::usb_parity, kNumber, At(1005), kParityLetters},
    {"rs485_bdrate", &DATA_QVM::rs485_bdrate, kNumber, At(1001), kStoredValue},
    {"rs485_parity", &DATA_QVM::rs485_parity, kNumber, At(1003), kParityLetters},
    {"sens1_connect", &DATA_QVM::sens1_connect, kSensorConnect, At(110), kStoredValue},
    {"sens1_id", &DATA_QVM::sens1_id, kNumber, At(111), kStoredValue},
    {"sens_bdrate", &DATA_QVM::sens_bdrate, kNumber, At(112), kStoredValue},
    {"sens_parity", &DATA_QVM::sens_parity, kNumber, At(113), kParityLetters},
    {"sens1_function", &DATA_QVM::sens1_function, kNumber, At(114), kStoredValue},
    {"sens1_temp_addr", &DATA_QVM::sens1_temp_addr, kNumber, At(115), kStoredValue},
    {"sens1_hum_addr", &DATA_QVM::sens1_hum_addr, kNumber, At(116), kStoredValue},
    {"sens2_connect", &DATA_QVM::sens2_connect, kSensorConnect, At(120), kStoredValue},
    {"sens2_id", &DATA_QVM::sens2_id, kNumber, At(121), kStoredValue},
    {"sens2_function", &DATA_QVM::sens2_function, kNumber, At(122), kStoredValue},
    {"sens2_temp_addr", &DATA_QVM::sens2_temp_addr, kNumber, At(123), kStoredValue},
    {"sens2_hum_addr", &DATA_QVM::sens2_hum_addr, kNumber, At(124), kStoredValue},
}};

struct RelayFunction {
    std::string_view name;
    std::uint8_t code;
};

constexpr std::array<RelayFunction, 6> kRelayFunctions{{
    {"Thermostat", 0},
    {"Hygrostat", 1},
    {"Temperature Alarm", 2},
    {"Humidity Alarm", 3},
    {"Temperature Switch", 4},
    {"Humidity Switch", 5},
}};

const SettingRow* FindSetting(std::string_view key) {
    const auto row =
        std::find_if(kSettings.begin(), kSettings.end(), [&](const SettingRow& r) { return r.key == key; });
    return row == kSettings.end() ? nullptr : &*row;
}

// The new content the value text asks for; empty when the field keeps its own.
std::optional<std::int32_t> Converted(const Conversion& conversion, std::string_view valueText) {
    if (conversion.kind == Kind::FixedText)
        return valueText == conversion.codeZeroText ? 0 : 1;
    if (conversion.kind == Kind::FunctionText) {
        const auto function = std::find_if(kRelayFunctions.begin(), kRelayFunctions.end(),
                                           [&](const RelayFunction& f) { return f.name == valueText; });
        if (function == kRelayFunctions.end())
            return std::nullopt;
        return function->code;
    }
    return StrToInt(valueText);
}

// What the field holds once the request is applied: the number for a 32-bit
// field, its low 8 bits for an 8-bit one.
std::int32_t Stored(const DATA_QVM& image, const SettingRow& row, std::optional<std::int32_t> converted) {
    const std::int32_t stored = std::visit(
        [&](auto member) -> std::int32_t {
            using Value = std::remove_reference_t<decltype(image.*member)>;
            return converted ? static_cast<Value>(*converted) : image.*member;
        },
        row.field);
    return row.conversion.kind == Kind::SensorConnect && stored == 1 ? 3 : stored;
}

void Store(DATA_QVM& image, const SettingRow& row, std::int32_t stored) {
    std::visit(
        [&](auto member) {
            using Value = std::remove_reference_t<decltype(image.*member)>;
            image.*member = static_cast<Value>(stored);
        },
        row.field);
}

std::int32_t ValueWritten(const SettingRow& row, std::int32_t stored) {
    if (row.letters.empty())
        return stored;
    const auto index = std::min(static_cast<std::size_t>(stored), row.letters.size() - 1);
    return static_cast<unsigned char>(row.letters[index]);
}

// Display settings go to the page that display_mode selects now: 1 and 2
// select their pages, any other value page 0.
std::int32_t RegisterWritten(const SettingRow& row, std::uint8_t displayMode) {
    if (!row.reg.paged)
        return row.reg.number;
    const int page = displayMode == 1 || displayMode == 2 ? displayMode : 0;
    return row.reg.number + page * kPageStride;
}

Refusal QueueFull() {
    return {503, "503 Busy: " + std::to_string(WriteQueue::kCapacity) +
                     " register writes are waiting for the device; try again"};
}

} // namespace

EndpointAnswer SetData(std::string_view parameterText, DeviceImage& image, WriteQueue& writes) {
    const std::size_t colon = parameterText.find(':');
    if (colon == std::string_view::npos)
        return std::string();
    const SettingRow* row = FindSetting(parameterText.substr(0, colon));
    if (row == nullptr)
        return std::string();
    const std::optional<std::int32_t> converted = Converted(row->conversion, parameterText.substr(colon + 1));

    // The image field changes only when the queue has taken the write, under
    // the image's lock, so a refused write leaves no trace (lock order:
    // image, then queue).
    return image.Update([&](DATA_QVM& d) -> EndpointAnswer {
        const std::int32_t stored = Stored(d, *row, converted);
        const RegisterWrite write{RegisterWritten(*row, d.display_mode), ValueWritten(*row, stored)};
        if (writes.Push(write) == WriteQueue::Result::Full)
            return QueueFull();
        Store(d, *row, stored);
        return std::string();
    });
}

} // namespace qvm::web
