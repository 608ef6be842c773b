#pragma once

#include <vector>

namespace qvm::sim {

enum class RegisterKind { Holding, Input };

// A run of registers the device answers for.
struct RegisterBlock {
    RegisterKind kind;
    int first;
    int last;
    bool writable;
};

// Which registers the simulated device serves: the polled registers, the
// settings around them and the version text.
class RegisterMap {
public:
    // versionRegisters: how many registers the version text takes (8001 on).
    explicit RegisterMap(int versionRegisters);

    // All of first..first+count-1 lie in one served block.
    bool Serves(RegisterKind kind, int first, int count) const;
    bool Writable(int holdingRegister) const;
    // One past the highest served register of the kind.
    int End(RegisterKind kind) const;

private:
    const RegisterBlock* BlockOf(RegisterKind kind, int reg) const;

    std::vector<RegisterBlock> blocks_;
};

} // namespace qvm::sim
