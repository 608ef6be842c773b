#pragma once

#include "ChildProcess.h"
#include "TempDir.h"

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvm::test {

// qvm-sim's --slaves list for a device at every address a search asks
// but the silent ones: a search against it waits out a reply timeout only
// at those, so the timeout can leave a loaded machine's simulator all the
// time it needs to answer and the search still ends within a few seconds.
std::string SlavesAllBut(const std::vector<int>& silent);

// The device simulator qvm-sim as a child process, for tests and benchmarks:
// started with extra arguments, its terminal's path taken from its first
// output line, its later lines (one per request it handled) collected.
// Its port is a link of its own (--link, in a folder of its own unless the
// arguments name one), gone with the simulator: a program that outlives it
// and opens its port again cannot reach the next simulator that gets the
// same pseudo-terminal number.
class SimProcess {
public:
    // Throws std::runtime_error, with what the simulator wrote to its error
    // output, when it does not report its terminal within a few seconds.
    explicit SimProcess(std::vector<std::string> args = {});
    // Stops the simulator if it still runs (see Stop).
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // The port to open: the simulator's link to its terminal.
    const std::string& PortPath() const { return linkPath_; }
    // The terminal the simulated devices answer on, e.g. /dev/pts/7; with
    // --tcp the gateway's name, e.g. tcp://127.0.0.1:40123 (and no port).
    const std::string& TerminalPath() const { return terminalPath_; }

    // Waits until a line at index `from` or later of Lines() contains
    // `needle`; false when none does within `timeout`.
    bool WaitForLine(std::string_view needle, std::chrono::milliseconds timeout, std::size_t from = 0);
    // The output lines after the terminal's path, so far.
    std::vector<std::string> Lines() const;
    std::size_t LineCount() const;
    // The time a line of a simulator started with --timestamps gives (its
    // " at=S" or "replied at=S"), from the simulator's start.
    static std::optional<std::chrono::microseconds> LineTime(std::string_view line);
    // What the simulator wrote to its error output, so far.
    std::string ErrorOutput() const;

    // Sends `signalNumber` and returns at once: SIGSTOP makes the devices
    // silent, SIGCONT lets them answer again.
    void Signal(int signalNumber) { child_.Signal(signalNumber); }

    // Removes the link, sends `signalNumber`, waits for the end (SIGKILL
    // after 10 s) and returns the exit code, or 128 + the signal number when
    // a signal ended it. Later calls return the same status.
    int Stop(int signalNumber = SIGTERM);

private:
    TempDir folder_; // before the simulator, which it outlives
    std::string linkPath_;
    ChildProcess child_;
    std::string terminalPath_;
};

} // namespace qvm::test
