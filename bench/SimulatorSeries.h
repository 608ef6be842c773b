#pragma once

#include "SimProcess.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qvm::soak {

// A place in the simulators' output: line `line` of the instance started
// `instance`-th. Lines from there on came after the mark was taken.
struct SimMark {
    std::size_t instance;
    std::size_t line;
};

// qvm-sim started again and again at one link path, as a USB adapter
// replugged comes back under the same name. Every instance is kept, stopped
// ones too, so that all request lines stay readable.
class SimulatorSeries {
public:
    explicit SimulatorSeries(std::filesystem::path link);
    ~SimulatorSeries();

    const std::filesystem::path& Link() const { return link_; }

    // Ends the running instance (SIGTERM) and starts a new one with `fault`
    // (none when empty).
    void Start(std::string_view fault);
    // Kills the running instance and removes the link it leaves behind, so
    // that nothing is at the link until the next Start.
    void Unplug();
    // Ends the running instance (SIGTERM).
    void Stop();

    bool Running() const;
    std::string Fault() const;
    // Where the next request line will appear.
    SimMark Mark() const;
    // Every instance's request lines, in start order.
    std::vector<std::vector<std::string>> Lines() const;

private:
    void End(int signalNumber);

    std::filesystem::path link_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<test::SimProcess>> instances_;
    bool running_ = false;
    std::string fault_;
};

} // namespace qvm::soak
