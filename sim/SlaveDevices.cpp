/*
 * Builds one register bank per configured slave address, all over one register map sized by the
 * version text. The public constructor encodes the version text and hands it to the private one.
 * The private constructor first checks every registers-file setting against the map, so a bad file
 * fails before any device exists. Each bank then takes factory values, then the version registers,
 * then the file's settings, with later writes winning.
 */
#include "SlaveDevices.h"

#include "FactoryValues.h"
#include "ModbusProtocol.h"
#include "UsageError.h"
#include "VersionRegisters.h"

#include <string>

namespace qvm::sim {
namespace {

RegisterBank InitialBank(const RegisterMap& map, int slave, const std::vector<std::uint16_t>& version,
                         const std::vector<RegisterSetting>& settings) {
    RegisterBank bank(map);
    ApplyFactoryValues(bank, slave);
    for (std::size_t i = 0; i < version.size(); ++i)
        bank.Set(RegisterKind::Holding, kVersionLengthRegister + static_cast<int>(i), version[i]);
    // A setting with no slave applies to every device; one with a slave applies only to that
    // address.
    for (const RegisterSetting& s : settings)
        if (!s.slave || *s.slave == slave)
            bank.Set(s.kind, s.reg, s.value);
    return bank;
}

} // namespace

SlaveDevices::SlaveDevices(const SimOptions& options, const std::vector<RegisterSetting>& settings)
    : SlaveDevices(options, settings, VersionRegisters(options.versionText)) {}

// first_ takes the front of options.slaves, so at least one slave must be listed; the map gets the
// count of text registers, which is the version vector minus its count register.
SlaveDevices::SlaveDevices(const SimOptions& options, const std::vector<RegisterSetting>& settings,
                           const std::vector<std::uint16_t>& version)
    : map_(static_cast<int>(version.size()) - 1), first_(options.slaves.front()) {
    for (const RegisterSetting& s : settings) {
        if (!map_.Serves(s.kind, s.reg, 1))
            throw UsageError(s.where + ": " + (s.kind == RegisterKind::Input ? "input" : "holding") + " register " +
                             std::to_string(s.reg) + " is not in the device's register map");
    }
    for (int slave : options.slaves) {
        RegisterBank bank = InitialBank(map_, slave, version, settings);
        ReadingDrift drift(bank);
        // emplace keeps the first device for a repeated address and drops any later one.
        devices_.emplace(slave, SimDevice{std::move(bank), drift});
    }
}

} // namespace qvm::sim
