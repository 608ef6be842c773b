#pragma once

#include "RegisterMap.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvm::sim {

// One line of a registers file: a register's initial value.
struct RegisterSetting {
    RegisterKind kind;
    int reg;
    std::uint16_t value;
    std::optional<int> slave; // the one slave it applies to; none: every slave
    std::string where; // "FILE:LINE", for messages
};

// Reads a registers file: one `[SLAVE/][holding:|input:]REGISTER VALUE` per line,
// numbers in decimal or 0x hex, values -32768..65535 (negative ones stored as
// 16-bit two's complement), `#` starts a comment, blank lines are skipped.
// Throws UsageError naming the file and line of the first bad line.
std::vector<RegisterSetting> ReadRegisterFile(const std::string& path);

} // namespace qvm::sim
