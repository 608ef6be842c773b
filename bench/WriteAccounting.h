#pragma once

#include "SimulatorSeries.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvm::soak {

// Where the soak stood when it sent a write: the write cannot show in any
// output before these places.
struct WriteMark {
    std::string phase;
    std::string stamp;
    SimMark sim;
    std::size_t programLine;
};

// A "/setdata.cgi" write the program answered with 200.
struct AnsweredWrite {
    int reg;
    std::uint16_t value;
    WriteMark mark;
};

// Every write the program saw fail must have its own report: since the
// relay logs each error, a failure that left no line is a fault.
enum class WriteFate {
    OnDevice,             // a simulator applied it
    FailedAndReported,    // none did, and the program logged "Error write ... register !!!"
    MissingWithoutReport, // none did, and the program said nothing
    GarbledWithoutReport, // a simulator applied it but garbled the reply, and the program said nothing
};

inline constexpr std::size_t kWriteFates = 4;

std::string_view FateName(WriteFate fate);
// A failure the program said nothing of.
bool Unreported(WriteFate fate);

// The fate of each write, in order. A simulator's line or an error line of
// the program accounts for one write at most, the first one sent before it
// that it can be.
std::vector<WriteFate> AccountWrites(const std::vector<AnsweredWrite>& writes,
                                     const std::vector<std::vector<std::string>>& simLines,
                                     const std::vector<std::string>& programLines);

} // namespace qvm::soak
