/*
 * Stores register values in a libmodbus mapping whose holding and input tables both start at
 * address 0, so a register number is also its index. All access goes through one bounds-checked
 * slot lookup. AfterWrite mirrors the USB settings into the registers that report them.
 */
#include "RegisterBank.h"

#include <array>
#include <stdexcept>
#include <string>
#include <utility>

namespace qvm::sim {
namespace {

// Written register, register that reports it.
constexpr std::array<std::pair<int, int>, 2> kReportedAt{{{1004, 1011}, {1005, 1013}}};

} // namespace

RegisterBank::RegisterBank(const RegisterMap& map)
    : mapping_(modbus_mapping_new_start_address(0, 0, 0, 0, 0, map.End(RegisterKind::Holding), 0,
                                                map.End(RegisterKind::Input))) {
    if (!mapping_)
        throw std::runtime_error(std::string("cannot allocate the register mapping: ") + modbus_strerror(errno));
}

std::uint16_t& RegisterBank::Slot(RegisterKind kind, int reg) const {
    const bool holding = kind == RegisterKind::Holding;
    const int size = holding ? mapping_->nb_registers : mapping_->nb_input_registers;
    if (reg < 0 || reg >= size)
        throw std::out_of_range("register " + std::to_string(reg) + " is outside the mapping");
    // The mapping pointer's constness does not reach its tables, so this const lookup can also
    // serve Set.
    return (holding ? mapping_->tab_registers : mapping_->tab_input_registers)[reg];
}

std::uint16_t RegisterBank::Get(RegisterKind kind, int reg) const { return Slot(kind, reg); }

void RegisterBank::Set(RegisterKind kind, int reg, std::uint16_t value) { Slot(kind, reg) = value; }

void RegisterBank::AfterWrite(int reg) {
    for (const auto& [written, reported] : kReportedAt) {
        if (reg == written)
            Set(RegisterKind::Holding, reported, Get(RegisterKind::Holding, written));
    }
}

} // namespace qvm::sim
