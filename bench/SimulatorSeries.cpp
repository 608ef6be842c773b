/*
 * Keeps a growing list of qvm-sim processes at one link path, of which only the last can be
 * running. running_ and fault_ describe that last one. The mutex guards the list and both fields,
 * so Mark and Lines can be read from other threads while instances start and end.
 */
#include "SimulatorSeries.h"

#include <csignal>

namespace qvm::soak {

SimulatorSeries::SimulatorSeries(std::filesystem::path link) : link_(std::move(link)) {}

SimulatorSeries::~SimulatorSeries() { Stop(); }

void SimulatorSeries::Start(std::string_view fault) {
    // Stopping first keeps at most one simulator answering at the link.
    Stop();
    std::vector<std::string> args{"--link", link_.string()};
    if (!fault.empty())
        args.insert(args.end(), {"--fault", std::string(fault)});
    auto instance = std::make_unique<test::SimProcess>(args);
    const std::lock_guard lock(mutex_);
    instances_.push_back(std::move(instance));
    running_ = true;
    fault_ = fault;
}

void SimulatorSeries::Unplug() {
    End(SIGKILL);
    std::error_code ignored;
    std::filesystem::remove(link_, ignored);
}

void SimulatorSeries::Stop() { End(SIGTERM); }

void SimulatorSeries::End(int signalNumber) {
    {
        const std::lock_guard lock(mutex_);
        // A repeated Stop, or the destructor after Unplug, sends no second signal.
        if (!running_)
            return;
        running_ = false;
    }
    instances_.back()->Stop(signalNumber);
}

bool SimulatorSeries::Running() const {
    const std::lock_guard lock(mutex_);
    return running_;
}

std::string SimulatorSeries::Fault() const {
    const std::lock_guard lock(mutex_);
    return fault_;
}

SimMark SimulatorSeries::Mark() const {
    const std::lock_guard lock(mutex_);
    if (!running_)
        return {instances_.size(), 0};
    return {instances_.size() - 1, instances_.back()->LineCount()};
}

std::vector<std::vector<std::string>> SimulatorSeries::Lines() const {
    const std::lock_guard lock(mutex_);
    std::vector<std::vector<std::string>> lines;
    for (const auto& instance : instances_)
        lines.push_back(instance->Lines());
    return lines;
}

} // namespace qvm::soak
