/*
 * Simulates changing temperature and humidity readings. The constructor records the bank's current
 * values of two input registers as bases. Apply overwrites those registers with each base plus a
 * sine swing that depends only on the elapsed time it is given.
 */
#include "ReadingDrift.h"

#include "ModbusProtocol.h"
#include "RegisterGroups.h"

#include <cmath>
#include <numbers>

namespace qvm::sim {
namespace {

struct Swing {
    int reg;
    double amplitude; // in the register's own units
    double periodSeconds;
};

// The first two polled groups are the input registers of the two readings.
static_assert(kRegisterGroups[0].functionCode == kFcReadInputRegisters &&
              kRegisterGroups[1].functionCode == kFcReadInputRegisters);
constexpr std::array<Swing, 2> kSwings{{
    {kRegisterGroups[0].startRegister, 15, 90},  // temperature
    {kRegisterGroups[1].startRegister, 30, 120}, // humidity
}};

} // namespace

ReadingDrift::ReadingDrift(const RegisterBank& bank) {
    for (std::size_t i = 0; i < kSwings.size(); ++i)
        base_[i] = bank.Get(RegisterKind::Input, kSwings[i].reg);
}

void ReadingDrift::Apply(RegisterBank& bank, std::chrono::steady_clock::duration sinceStart) const {
    const double seconds = std::chrono::duration<double>(sinceStart).count();
    for (std::size_t i = 0; i < kSwings.size(); ++i) {
        const Swing& s = kSwings[i];
        // For temperature (amplitude 15, period 90 s) at 22.5 s the offset is 15, so a base of 235
        // reads 250; at 67.5 s it reads 220.
        const double offset = s.amplitude * std::sin(2 * std::numbers::pi * seconds / s.periodSeconds);
        bank.Set(RegisterKind::Input, s.reg, static_cast<std::uint16_t>(base_[i] + std::lround(offset)));
    }
}

} // namespace qvm::sim
