/*
 * Holds the fixed cycle of phase kinds and derives a phase's length from the run's length.
 */
#include "SoakPhases.h"

#include <algorithm>
#include <array>

namespace qvm::soak {
namespace {

constexpr std::array<PhaseKind, 5> kCycle{{
    {"normal", "", false},
    {"silent", "silent", false},
    {"crc:3", "crc:3", false},
    {"stray", "stray", false},
    {"unplug", "", true},
}};

constexpr std::chrono::seconds kShortest{15};
constexpr std::chrono::seconds kLongest{300};

} // namespace

const PhaseKind& PhaseAt(std::size_t index) { return kCycle[index % kCycle.size()]; }

std::chrono::seconds PhaseLength(std::chrono::minutes run) {
    // A 60-minute run gives 3600 s / 8 = 450 s, clamped down to 300 s. A 1-minute run gives 7 s,
    // raised to 15 s.
    return std::clamp(std::chrono::duration_cast<std::chrono::seconds>(run) / 8, kShortest, kLongest);
}

} // namespace qvm::soak
