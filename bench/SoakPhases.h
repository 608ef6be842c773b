#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

namespace qvm::soak {

// What the device does during one phase of the soak.
struct PhaseKind {
    std::string_view name;
    std::string_view fault; // the simulator's --fault, empty for none
    bool unplug;            // first the simulator is killed and its link gone for kUnplugGap
};

constexpr std::chrono::seconds kUnplugGap{10};

// The phases in turn: normal, silent, crc:3, stray, unplug, then again.
const PhaseKind& PhaseAt(std::size_t index);
// About an eighth of the run, at least 15 s, at most 5 min.
std::chrono::seconds PhaseLength(std::chrono::minutes run);

} // namespace qvm::soak
