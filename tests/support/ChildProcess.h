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

// A program run as a child process for a test: no shell, no descriptor of
// the test inherited, its standard output collected line by line and its
// error output as a whole while it runs.
class ChildProcess {
public:
    // argv[0] is the program's path. Throws std::system_error when the
    // process cannot be made.
    explicit ChildProcess(std::vector<std::string> argv);
    // Stops the child if it still runs (see Stop).
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits until a line at index `from` or later contains `needle`; its
    // index, or nothing when none does within `timeout`.
    std::optional<std::size_t> WaitForLine(std::string_view needle, std::chrono::milliseconds timeout,
                                           std::size_t from = 0);
    // Waits until `count` lines have come; false when the output ends or
    // `timeout` passes first.
    bool WaitForLineCount(std::size_t count, std::chrono::milliseconds timeout);
    std::vector<std::string> Lines() const;
    std::size_t LineCount() const;
    // What the child wrote to its error output, so far.
    std::string ErrorOutput() const;

    pid_t Pid() const { return pid_; }
    void Signal(int signalNumber);
    // Waits up to `timeout` for the end: the exit code, or 128 + the signal
    // number when a signal ended it; nothing while it still runs.
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    // Sends `signalNumber`, waits for the end (SIGKILL after 10 s) and returns
    // the status as Wait does. Later calls return the same status.
    int Stop(int signalNumber = SIGTERM);

private:
    void ReadOutput(int outFd, int errFd);
    void TakeOutput(std::string& pending, const char* data, std::size_t size);

    pid_t pid_ = -1;
    std::optional<int> status_;
    std::thread reader_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool outputEnded_ = false;
    std::vector<std::string> lines_;
    std::string errorOutput_;
};

} // namespace qvm::test
