#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qvm {

// One block of registers that every poll reads with a single request. The
// replies land back to back in the register mirror, two bytes per register,
// high byte first, exactly as received.
struct RegisterGroup {
    int mirrorOffset; // byte offset of the group's first register
    int count;        // registers in the group
    int startRegister;
    std::uint8_t functionCode; // 4 input registers, 3 holding registers
    std::string_view failureMessage;
};

// In poll order: 1006 is read after 1011 and 1013, as the device expects.
inline constexpr std::array<RegisterGroup, 16> kRegisterGroups{{
    {0, 1, 0, 4, "Error read 0 register !!!"},
    {2, 1, 10, 4, "Error read 10 register !!!"},
    {4, 17, 100, 3, "Error read SET_100_116 register !!!"},
    {38, 6, 120, 3, "Error read SET_120_125 register !!!"},
    {50, 2, 1000, 3, "Error read SET_1000_1001 register !!!"},
    {54, 1, 1003, 3, "Error read SET_1003 register !!!"},
    {56, 1, 1011, 3, "Error read SET_1011 register !!!"},
    {58, 1, 1013, 3, "Error read SET_1013 register !!!"},
    {60, 1, 1006, 3, "Error read SET_1006 register !!!"},
    {62, 7, 2000, 3, "Error read SET_2000_2006 register !!!"},
    {76, 7, 2015, 3, "Error read SET_2015_2021 register !!!"},
    {90, 7, 2030, 3, "Error read SET_2030_2036 register !!!"},
    {104, 7, 2200, 3, "Error read SET_2200_2206 register !!!"},
    {118, 7, 2215, 3, "Error read SET_2215_2221 register !!!"},
    {132, 7, 2230, 3, "Error read SET_2230_2236 register !!!"},
    {146, 3, 3000, 3, "Error read SET_3000_3002 register !!!"},
}};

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
