#include "WriteAccounting.h"

#include <array>
#include <optional>
#include <string_view>

namespace qvm::soak {
namespace {

constexpr std::array<std::string_view, kWriteFates> kFateNames{"on-device", "failed-and-reported", "missing-without-report",
                                                     "garbled-without-report"};

// A place in the simulators' output.
struct SimLine {
    std::size_t instance;
    std::size_t line;
};

// The lines, instance after instance, with a mark for each taken by a write.
class SimOutput {
public:
    explicit SimOutput(const std::vector<std::vector<std::string>>& lines) : lines_(lines) {
        for (const auto& instance : lines)
            taken_.emplace_back(instance.size(), false);
    }

    // The first line not yet taken, from `from` on, with a write to `reg`.
    std::optional<SimLine> NextWrite(SimMark from, int reg) const {
        const std::string request = "write fc=6 slave=1 reg=" + std::to_string(reg) + " ";
        for (std::size_t i = from.instance; i < lines_.size(); ++i) {
            for (std::size_t n = i == from.instance ? from.line : 0; n < lines_[i].size(); ++n) {
                if (!taken_[i][n] && lines_[i][n].starts_with(request))
                    return SimLine{i, n};
            }
        }
        return std::nullopt;
    }
    const std::string& At(SimLine at) const { return lines_[at.instance][at.line]; }
    void Take(SimLine at) { taken_[at.instance][at.line] = true; }

private:
    const std::vector<std::vector<std::string>>& lines_;
    std::vector<std::vector<bool>> taken_;
};

bool ReportsFailure(std::string_view line, int reg) {
    return line.find("Error write " + std::to_string(reg) + " register !!!") != std::string_view::npos ||
           line.find("Error write register !!!") != std::string_view::npos;
}

// Takes the program's first error line from `from` on that can be this write's.
bool TakeReport(int reg, std::size_t from, const std::vector<std::string>& lines, std::vector<bool>& taken) {
    for (std::size_t n = from; n < lines.size(); ++n) {
        if (!taken[n] && ReportsFailure(lines[n], reg)) {
            taken[n] = true;
            return true;
        }
    }
    return false;
}

} // namespace

std::string_view FateName(WriteFate fate) { return kFateNames[static_cast<std::size_t>(fate)]; }

bool Unreported(WriteFate fate) {
    return fate == WriteFate::MissingWithoutReport || fate == WriteFate::GarbledWithoutReport;
}

std::vector<WriteFate> AccountWrites(const std::vector<AnsweredWrite>& writes,
                                     const std::vector<std::vector<std::string>>& simLines,
                                     const std::vector<std::string>& programLines) {
    SimOutput sims(simLines);
    std::vector<bool> reportTaken(programLines.size(), false);
    std::vector<WriteFate> fates;
    for (const AnsweredWrite& w : writes) {
        // The program sends the writes to one register in order, once each:
        // the next write to it that a simulator saw is this one, or this one
        // never reached a simulator.
        bool onDevice = false;
        bool garbled = false;
        if (const auto seen = sims.NextWrite(w.mark.sim, w.reg)) {
            const std::string& line = sims.At(*seen);
            const std::string request =
                "write fc=6 slave=1 reg=" + std::to_string(w.reg) + " value=" + std::to_string(w.value);
            if (line == request || line.starts_with(request + " ")) {
                sims.Take(*seen);
                onDevice =
                    line.find(" fault=silent") == std::string::npos && line.find(" exception=") == std::string::npos;
                garbled = line.find(" fault=crc") != std::string::npos;
            }
        }
        // An applied write whose reply came garbled failed for the program
        // as much as a lost one; its report is this write's, not a later one's.
        const bool failed = !onDevice || garbled;
        const bool reported = failed && TakeReport(w.reg, w.mark.programLine, programLines, reportTaken);
        if (!failed || (onDevice && reported))
            fates.push_back(WriteFate::OnDevice);
        else if (reported)
            fates.push_back(WriteFate::FailedAndReported);
        else
            fates.push_back(onDevice ? WriteFate::GarbledWithoutReport : WriteFate::MissingWithoutReport);
    }
    return fates;
}

} // namespace qvm::soak
