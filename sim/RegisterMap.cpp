#include "RegisterMap.h"

#include "ModbusProtocol.h"
#include "RegisterGroups.h"
#include "VersionRegisters.h"

#include <algorithm>

namespace qvm::sim {
namespace {

// The device keeps its settings in blocks of registers: a holding block spans
// from the first to the last polled register of its hundred (100-125,
// 1000-1013, ...), so settings the poll skips, such as 1004 and 1005 that the
// program writes, are served too. Input registers are served as polled.
std::vector<RegisterBlock> PolledBlocks() {
    std::vector<RegisterBlock> blocks;
    for (const RegisterGroup& group : kRegisterGroups) {
        const int last = group.startRegister + group.count - 1;
        if (group.functionCode != kFcReadHoldingRegisters) {
            blocks.push_back({RegisterKind::Input, group.startRegister, last, false});
            continue;
        }
        const auto sameHundred = [&](const RegisterBlock& b) {
            return b.kind == RegisterKind::Holding && b.first / 100 == group.startRegister / 100;
        };
        const auto found = std::find_if(blocks.begin(), blocks.end(), sameHundred);
        if (found == blocks.end()) {
            blocks.push_back({RegisterKind::Holding, group.startRegister, last, true});
        } else {
            found->first = std::min(found->first, group.startRegister);
            found->last = std::max(found->last, last);
        }
    }
    return blocks;
}

} // namespace

RegisterMap::RegisterMap(int versionRegisters) : blocks_(PolledBlocks()) {
    blocks_.push_back(
        {RegisterKind::Holding, kVersionLengthRegister, kVersionLengthRegister + versionRegisters, false});
}

const RegisterBlock* RegisterMap::BlockOf(RegisterKind kind, int reg) const {
    const auto found = std::find_if(blocks_.begin(), blocks_.end(), [&](const RegisterBlock& b) {
        return b.kind == kind && reg >= b.first && reg <= b.last;
    });
    return found == blocks_.end() ? nullptr : &*found;
}

bool RegisterMap::Serves(RegisterKind kind, int first, int count) const {
    const RegisterBlock* block = BlockOf(kind, first);
    return count > 0 && block != nullptr && first + count - 1 <= block->last;
}

bool RegisterMap::Writable(int holdingRegister) const {
    const RegisterBlock* block = BlockOf(RegisterKind::Holding, holdingRegister);
    return block != nullptr && block->writable;
}

int RegisterMap::End(RegisterKind kind) const {
    int end = 0;
    for (const RegisterBlock& b : blocks_) {
        if (b.kind == kind)
            end = std::max(end, b.last + 1);
    }
    return end;
}

} // namespace qvm::sim
