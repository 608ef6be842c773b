#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qvm::test {

// The device simulator qvm-sim as a child process, for tests and benchmarks:
// started with extra arguments, its terminal's path taken from its first
// output line, its later lines (one per request it handled) collected.
class SimProcess {
public:
    // Throws std::runtime_error, with what the simulator wrote to its error
    // output, when it does not report its terminal within a few seconds.
    explicit SimProcess(std::vector<std::string> args = {});
    // Stops the simulator if it still runs (see Stop).
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // The terminal the simulated devices answer on, e.g. /dev/pts/7.
    const std::string& PortPath() const { return portPath_; }

    // Waits until a line at index `from` or later of Lines() contains
    // `needle`; false when none does within `timeout`.
    bool WaitForLine(std::string_view needle, std::chrono::milliseconds timeout, std::size_t from = 0);
    // The output lines after the terminal's path, so far.
    std::vector<std::string> Lines() const;
    std::size_t LineCount() const;
    // What the simulator wrote to its error output, so far.
    std::string ErrorOutput() const;

    // Sends `signalNumber`, waits for the end (SIGKILL after 3 s) and returns the
    // exit code, or 128 + the signal number when a signal ended it. Later
    // calls return the same status.
    int Stop(int signalNumber = SIGTERM);

private:
    void ReadOutput(int outFd, int errFd);
    void TakeOutput(std::string& pending, const char* data, std::size_t size);

    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string portPath_;
    std::thread reader_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool havePath_ = false;
    bool outputEnded_ = false;
    std::vector<std::string> lines_;
    std::string errorOutput_;
};

} // namespace qvm::test
