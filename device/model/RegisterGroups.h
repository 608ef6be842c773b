#pragma once

#include "ModbusProtocol.h"

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvm {

// One block of registers that every poll reads with a single request. The
// replies land back to back in the register mirror, two bytes per register,
// high byte first, exactly as received.
struct RegisterGroup {
    int mirrorOffset; // byte offset of the group's first register
    int count;        // registers in the group
    int startRegister;
    std::uint8_t functionCode; // input or holding registers
    std::string_view name;     // as the log, the metrics and the read state name it
};

// In poll order: 1006 is read after 1011 and 1013, as the device expects.
inline constexpr std::array<RegisterGroup, 16> kRegisterGroups{{
    {0, 1, 0, kFcReadInputRegisters, "0"},
    {2, 1, 10, kFcReadInputRegisters, "10"},
    {4, 17, 100, kFcReadHoldingRegisters, "SET_100_116"},
    {38, 6, 120, kFcReadHoldingRegisters, "SET_120_125"},
    {50, 2, 1000, kFcReadHoldingRegisters, "SET_1000_1001"},
    {54, 1, 1003, kFcReadHoldingRegisters, "SET_1003"},
    {56, 1, 1011, kFcReadHoldingRegisters, "SET_1011"},
    {58, 1, 1013, kFcReadHoldingRegisters, "SET_1013"},
    {60, 1, 1006, kFcReadHoldingRegisters, "SET_1006"},
    {62, 7, 2000, kFcReadHoldingRegisters, "SET_2000_2006"},
    {76, 7, 2015, kFcReadHoldingRegisters, "SET_2015_2021"},
    {90, 7, 2030, kFcReadHoldingRegisters, "SET_2030_2036"},
    {104, 7, 2200, kFcReadHoldingRegisters, "SET_2200_2206"},
    {118, 7, 2215, kFcReadHoldingRegisters, "SET_2215_2221"},
    {132, 7, 2230, kFcReadHoldingRegisters, "SET_2230_2236"},
    {146, 3, 3000, kFcReadHoldingRegisters, "SET_3000_3002"},
}};

// Register groups, each by its place in kRegisterGroups.
using GroupSet = std::bitset<kRegisterGroups.size()>;

// The group's name: "10", "SET_1003".
constexpr std::string_view GroupName(const RegisterGroup& g) { return g.name; }

// What the worker reports when a poll's read of the group fails:
// "Error read SET_1003 register !!!".
inline std::string FailureMessage(const RegisterGroup& g) {
    return "Error read " + std::string(g.name) + " register !!!";
}

// Bytes of the mirror that the groups fill (0 to 151).
inline constexpr int kRegisterMirrorUsed = 152;

// The groups lie back to back from byte 0, in poll order, and end where the
// mirror's used bytes end.
constexpr bool GroupsFillTheMirror() {
    int end = 0;
    for (const RegisterGroup& g : kRegisterGroups) {
        if (g.mirrorOffset != end)
            return false;
        end += 2 * g.count;
    }
    return end == kRegisterMirrorUsed;
}
static_assert(GroupsFillTheMirror(), "a register group overlaps another, leaves a gap or overruns the mirror");

// The worker's raw copy of the polled groups, laid out as kRegisterGroups says.
using RegisterMirror = std::array<std::uint8_t, kRegisterMirrorUsed>;

// The place in kRegisterGroups of the group whose bytes hold the mirror
// byte at mirrorOffset; nothing for a byte past the groups.
constexpr std::optional<std::size_t> GroupAt(int mirrorOffset) {
    for (std::size_t n = 0; n < kRegisterGroups.size(); ++n) {
        const RegisterGroup& g = kRegisterGroups[n];
        if (mirrorOffset >= g.mirrorOffset && mirrorOffset < g.mirrorOffset + 2 * g.count)
            return n;
    }
    return std::nullopt;
}

// Where a polled register lies in the mirror, or nothing when no group reads
// it. Registers 0 and 10 are input registers, all others holding registers.
constexpr std::optional<int> MirrorOffsetOf(int reg, std::uint8_t functionCode) {
    for (const RegisterGroup& g : kRegisterGroups) {
        if (g.functionCode == functionCode && reg >= g.startRegister && reg < g.startRegister + g.count)
            return g.mirrorOffset + 2 * (reg - g.startRegister);
    }
    return std::nullopt;
}

} // namespace qvm
