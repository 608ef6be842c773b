#pragma once

#include "ChildProcess.h"
#include "ProcessSample.h"
#include "SimulatorSeries.h"
#include "SoakLog.h"
#include "SoakPhases.h"
#include "WebTraffic.h"
#include "WriteAccounting.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qvm::soak {

struct LabelledSample {
    std::string label;
    ProcessSample figures;
};

// What one soak run saw.
struct SoakResult {
    std::chrono::minutes run{};
    std::size_t phases = 0;
    std::vector<LabelledSample> samples{}; // the first after warm-up, the last at the end
    bool ranToEnd = false;                 // the program was still running when the soak stopped it
    std::optional<int> exitCode{};         // nothing when it did not end after SIGTERM
    bool sanitizerReport = false;
    std::string linkStatistics{};
    OutcomeCounts outcomes{};
    std::string firstFailure{};
    std::vector<AnsweredWrite> writes{};
    std::vector<WriteFate> fates{}; // one per write
    std::chrono::seconds settle{};
    std::filesystem::path logDir{}; // the program's and the simulators' output
};

// The headless program on a simulator's link for `run`, through the
// phases, with web traffic and a sample of its size every minute.
class SoakRun {
public:
    SoakRun(std::string program, std::chrono::minutes run);

    // Throws std::runtime_error when the program or the simulator does not start.
    SoakResult Run();

private:
    void StartProgram();
    bool RunPhases();
    bool RunPhase(const PhaseKind& kind, Clock::time_point end);
    void Settle();
    void Finish();
    void SaveLogs() const;
    // Waits until `until`, sampling when a sample is due; false once the program has ended.
    bool Pace(Clock::time_point until);
    void TakeSample(const std::string& label);
    std::size_t UnreportedWrites() const;
    void SetPhase(std::string_view name);
    WriteMark Mark() const;

    const std::string programPath_;
    SoakResult result_;
    SimulatorSeries sims_;
    std::unique_ptr<test::ChildProcess> program_;
    pid_t pid_ = 0;
    std::unique_ptr<WebTraffic> traffic_;
    Clock::time_point start_;
    Clock::time_point nextSample_;
    mutable std::mutex phaseMutex_;
    std::string phase_;
};

} // namespace qvm::soak
