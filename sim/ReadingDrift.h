#pragma once

#include "RegisterBank.h"

#include <array>
#include <chrono>
#include <cstdint>

namespace qvm::sim {

// Slow swings of the measured temperature and humidity around the values a
// bank held when the drift was set up, so that a polling program sees live
// readings change.
class ReadingDrift {
public:
    explicit ReadingDrift(const RegisterBank& bank);

    void Apply(RegisterBank& bank, std::chrono::steady_clock::duration sinceStart) const;

private:
    std::array<std::uint16_t, 2> base_{};
};

} // namespace qvm::sim
