#include "FactoryValues.h"

#include <array>

namespace qvm::sim {
namespace {

struct FactoryValue {
    RegisterKind kind;
    int reg;
    int value; // -32768..65535, stored as 16 bits
};

constexpr RegisterKind H = RegisterKind::Holding;
constexpr RegisterKind I = RegisterKind::Input;
constexpr int kOwnAddressRegister = 1000;

constexpr std::array kFactoryValues{
    FactoryValue{I, 0, 235},  // temperature
    FactoryValue{I, 10, 450}, // humidity
    // Relay 1: on/off setting, function, off and on values, state ON.
    FactoryValue{H, 100, 1},
    FactoryValue{H, 101, 1},
    FactoryValue{H, 102, 200},
    FactoryValue{H, 103, 250},
    FactoryValue{H, 104, 1},
    // Relay 2: the same, state OFF.
    FactoryValue{H, 105, 1},
    FactoryValue{H, 106, 3},
    FactoryValue{H, 107, 400},
    FactoryValue{H, 108, 600},
    // Sensor 1: id, line baud code, parity letter E, function, humidity register.
    FactoryValue{H, 111, 2},
    FactoryValue{H, 112, 3},
    FactoryValue{H, 113, 'E'},
    FactoryValue{H, 114, 4},
    FactoryValue{H, 116, 1},
    // Sensor 2: id, function, humidity register.
    FactoryValue{H, 121, 3},
    FactoryValue{H, 122, 4},
    FactoryValue{H, 124, 1},
    // RS-485 baud code and parity; USB baud code and parity as written (1004,
    // 1005) and as reported (1011, 1013); temperature unit C.
    FactoryValue{H, 1001, 3},
    FactoryValue{H, 1003, 'E'},
    FactoryValue{H, 1004, 3},
    FactoryValue{H, 1005, 'E'},
    FactoryValue{H, 1006, 'C'},
    FactoryValue{H, 1011, 3},
    FactoryValue{H, 1013, 'E'},
    // Temperature display pages 0, 1, 2: offset, upper and lower limit,
    // blinking, colour setting, colour levels, display colour.
    FactoryValue{H, 2001, 300},
    FactoryValue{H, 2002, 100},
    FactoryValue{H, 2004, 1},
    FactoryValue{H, 2005, 2},
    FactoryValue{H, 2006, 1},
    FactoryValue{H, 2015, 5},
    FactoryValue{H, 2016, 350},
    FactoryValue{H, 2017, 50},
    FactoryValue{H, 2018, 1},
    FactoryValue{H, 2019, 2},
    FactoryValue{H, 2020, 3},
    FactoryValue{H, 2021, 2},
    FactoryValue{H, 2030, -10},
    FactoryValue{H, 2031, 400},
    FactoryValue{H, 2032, -50},
    FactoryValue{H, 2034, 3},
    FactoryValue{H, 2035, 1},
    FactoryValue{H, 2036, 4},
    // Humidity display pages 0, 1, 2, registers in the same order.
    FactoryValue{H, 2201, 700},
    FactoryValue{H, 2202, 300},
    FactoryValue{H, 2204, 1},
    FactoryValue{H, 2205, 2},
    FactoryValue{H, 2206, 1},
    FactoryValue{H, 2215, 10},
    FactoryValue{H, 2216, 800},
    FactoryValue{H, 2217, 200},
    FactoryValue{H, 2218, 1},
    FactoryValue{H, 2219, 2},
    FactoryValue{H, 2220, 3},
    FactoryValue{H, 2221, 2},
    FactoryValue{H, 2230, -20},
    FactoryValue{H, 2231, 900},
    FactoryValue{H, 2232, 100},
    FactoryValue{H, 2234, 3},
    FactoryValue{H, 2235, 1},
    FactoryValue{H, 2236, 4},
    // Brightness mode digit 0, brightness level.
    FactoryValue{H, 3000, '0'},
    FactoryValue{H, 3001, 5},
};

} // namespace

void ApplyFactoryValues(RegisterBank& bank, int slave) {
    for (const FactoryValue& v : kFactoryValues)
        bank.Set(v.kind, v.reg, static_cast<std::uint16_t>(v.value));
    bank.Set(H, kOwnAddressRegister, static_cast<std::uint16_t>(slave));
}

} // namespace qvm::sim
