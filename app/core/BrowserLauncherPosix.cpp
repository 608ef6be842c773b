#include "BrowserLauncher.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qvm {
namespace {

// How long xdg-open has to fail before the launch counts as done: it fails
// at once when it finds no browser that starts (as root, say), but may run
// on for as long as the browser it started.
constexpr long kFailureWaitMs = 1000;
constexpr long kPollMs = 10;
// Where the launcher's report is written in the children.
constexpr int kReportFd = 3;

// What the children report of a launch that failed; nothing for one that
// runs or ended well.
struct Report {
    enum Kind : int { kNotStarted, kExited, kKilled } kind;
    int value; // errno, exit code or signal
};

void Send(const Report& report) {
    [[maybe_unused]] const auto written = write(kReportFd, &report, sizeof report);
}

// In the grandchild, only async-signal-safe calls: the program has threads.
[[noreturn]] void RunLauncher(char* const argv[]) {
    execvp(argv[0], argv);
    Send({Report::kNotStarted, errno});
    _exit(127);
}

long ElapsedMs(const timespec& since) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - since.tv_sec) * 1000 + (now.tv_nsec - since.tv_nsec) / 1000000;
}

// In the child: starts the launcher as a grandchild, so that nothing is left
// to reap, and reports its failure if it ends within the wait.
[[noreturn]] void StartLauncher(char* const argv[], int reportFd) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (dup2(reportFd, kReportFd) < 0 || fcntl(kReportFd, F_SETFD, FD_CLOEXEC) != 0)
        _exit(1);
    // Neither this child, which waits a while, nor the browser holds anything
    // of the program but the standard streams (the report goes as the browser
    // starts): a serial port or the page's port would stay taken.
    close_range(kReportFd + 1, ~0u, 0);
    const pid_t launcher = fork();
    if (launcher == 0)
        RunLauncher(argv);
    if (launcher < 0) {
        Send({Report::kNotStarted, errno});
        _exit(0);
    }
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const timespec poll{0, kPollMs * 1000000};
    int status = 0;
    while (waitpid(launcher, &status, WNOHANG) == 0) {
        if (ElapsedMs(start) >= kFailureWaitMs)
            _exit(0); // still running: the browser is on its way
        nanosleep(&poll, nullptr);
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        Send({Report::kExited, WEXITSTATUS(status)});
    else if (WIFSIGNALED(status))
        Send({Report::kKilled, WTERMSIG(status)});
    _exit(0);
}

std::string Cause(const Report& report, const char* launcher) {
    switch (report.kind) {
    case Report::kNotStarted:
        return std::string(launcher) + " cannot be started: " + std::strerror(report.value);
    case Report::kExited:
        return std::string(launcher) + " ended with exit code " + std::to_string(report.value);
    case Report::kKilled:
        return std::string(launcher) + " was ended by signal " + std::to_string(report.value);
    }
    return launcher;
}

} // namespace

void OpenInBrowser(const std::string& address, const BrowserLog& log) {
    std::string program = "xdg-open";
    std::string document = address;
    char* const argv[] = {program.data(), document.data(), nullptr};
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        log(BrowserFailure(std::string("no pipe for its report: ") + std::strerror(errno), address));
        return;
    }
    const pid_t child = fork();
    if (child == 0)
        StartLauncher(argv, report[1]);
    const int forkError = errno;
    close(report[1]);
    Report failure{};
    bool failed = false;
    if (child < 0) {
        failure = {Report::kNotStarted, forkError};
        failed = true;
    } else {
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        // The first report is the cause; EOF: the launch went well.
        failed = read(report[0], &failure, sizeof failure) == static_cast<ssize_t>(sizeof failure);
    }
    close(report[0]);
    if (failed)
        log(BrowserFailure(Cause(failure, program.c_str()), address));
}

} // namespace qvm
