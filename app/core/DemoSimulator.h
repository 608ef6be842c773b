#pragma once

#include <sys/types.h>

#include <filesystem>
#include <stdexcept>

namespace qvm {

class DemoSimulatorError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The simulated QVM device (qvm-sim) as a child process on a pseudo-terminal,
// for --demo. It ends with the program: the destructor stops it, and the
// kernel stops it should the program die first.
class DemoSimulator {
public:
    // Looks for qvm-sim beside the executable, then in ../sim/ from it (the
    // build tree), then on PATH; throws DemoSimulatorError when it is missing
    // or does not come up.
    explicit DemoSimulator(const std::filesystem::path& executable);
    ~DemoSimulator();
    DemoSimulator(const DemoSimulator&) = delete;
    DemoSimulator& operator=(const DemoSimulator&) = delete;

    // A link to the simulator's terminal, in a folder of its own.
    const std::filesystem::path& PortPath() const { return link_; }

private:
    void Stop();

    std::filesystem::path folder_;
    std::filesystem::path link_;
    pid_t pid_ = -1;
};

} // namespace qvm
