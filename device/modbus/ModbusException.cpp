#include "ModbusException.h"

#include <array>
#include <cstdio>
#include <string_view>
#include <utility>

namespace qvm {
namespace {

// The exception codes of the Modbus application protocol that a device or
// a gateway in front of it may answer with.
constexpr std::array<std::pair<std::uint8_t, std::string_view>, 8> kMeanings{{
    {0x01, "illegal function"},
    {0x02, "illegal data address"},
    {0x03, "illegal data value"},
    {0x04, "device failure"},
    {0x05, "acknowledged, still working"},
    {0x06, "busy"},
    {0x0A, "no path to the device behind the gateway"},
    {0x0B, "no answer from the device behind the gateway"},
}};

} // namespace

std::string ExceptionMeaning(std::uint8_t code) {
    for (const auto& [known, meaning] : kMeanings)
        if (known == code)
            return std::string(meaning);
    return "exception code " + std::to_string(code);
}

bool IsGatewayException(std::uint8_t code) { return code == 0x0A || code == 0x0B; }

std::string ExceptionText(std::uint8_t code) {
    char number[8];
    std::snprintf(number, sizeof number, "%02X", code);
    return "exception " + std::string(number) + ", " + ExceptionMeaning(code);
}

} // namespace qvm
