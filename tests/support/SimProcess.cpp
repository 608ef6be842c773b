#include "SimProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace qvm::test {
namespace {

constexpr auto kStartTimeout = std::chrono::seconds(10);
constexpr auto kStopGrace = std::chrono::seconds(3);

struct PipeEnds {
    int read = -1;
    int write = -1;
};

PipeEnds MakePipe() {
    std::array<int, 2> ends{};
    if (pipe2(ends.data(), O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
    return {ends[0], ends[1]};
}

// Runs in the forked child: only async-signal-safe calls until execv.
[[noreturn]] void ExecSimulator(const std::vector<char*>& argv, const PipeEnds& out, const PipeEnds& err) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    dup2(out.write, STDOUT_FILENO);
    dup2(err.write, STDERR_FILENO);
    // No descriptor of the test process (ports it has open, other
    // simulators' pipes) may live on in the simulator.
    close_range(3, ~0u, 0);
    execv(argv[0], argv.data());
    _exit(127);
}

int ExitCode(int waitStatus) { return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus); }

} // namespace

SimProcess::SimProcess(std::vector<std::string> args) {
    args.insert(args.begin(), QVM_SIM_PATH);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const PipeEnds out = MakePipe();
    const PipeEnds err = MakePipe();
    pid_ = fork();
    if (pid_ == 0)
        ExecSimulator(argv, out, err);
    const int forkErrno = errno;
    close(out.write);
    close(err.write);
    if (pid_ < 0) {
        close(out.read);
        close(err.read);
        throw std::system_error(forkErrno, std::generic_category(), "fork");
    }
    reader_ = std::thread(&SimProcess::ReadOutput, this, out.read, err.read);

    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kStartTimeout, [this] { return havePath_ || outputEnded_; });
    if (havePath_)
        return;
    const std::string errors = errorOutput_;
    lock.unlock();
    const int status = Stop();
    throw std::runtime_error("qvm-sim did not report its terminal (exit status " + std::to_string(status) +
                             "): " + errors);
}

SimProcess::~SimProcess() { Stop(); }

void SimProcess::ReadOutput(int outFd, int errFd) {
    std::array<pollfd, 2> watch{{{outFd, POLLIN, 0}, {errFd, POLLIN, 0}}};
    std::string pending;
    std::array<char, 4096> chunk{};
    while (watch[0].fd >= 0 || watch[1].fd >= 0) {
        if (poll(watch.data(), watch.size(), -1) < 0 && errno != EINTR)
            break;
        for (pollfd& w : watch) {
            if (w.fd < 0 || w.revents == 0)
                continue;
            const ssize_t n = read(w.fd, chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                close(w.fd);
                w.fd = -1;
            } else if (w.fd == outFd) {
                TakeOutput(pending, chunk.data(), static_cast<std::size_t>(n));
            } else {
                const std::lock_guard lock(mutex_);
                errorOutput_.append(chunk.data(), static_cast<std::size_t>(n));
            }
        }
    }
    const std::lock_guard lock(mutex_);
    outputEnded_ = true;
    changed_.notify_all();
}

void SimProcess::TakeOutput(std::string& pending, const char* data, std::size_t size) {
    pending.append(data, size);
    const std::lock_guard lock(mutex_);
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
        std::string line = pending.substr(0, end);
        if (havePath_) {
            lines_.push_back(std::move(line));
        } else {
            portPath_ = std::move(line);
            havePath_ = true;
        }
    }
    changed_.notify_all();
}

bool SimProcess::WaitForLine(std::string_view needle, std::chrono::milliseconds timeout, std::size_t from) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        return std::any_of(lines_.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines_.size())), lines_.end(),
                           [&](const std::string& line) { return line.find(needle) != std::string::npos; });
    });
}

std::vector<std::string> SimProcess::Lines() const {
    const std::lock_guard lock(mutex_);
    return lines_;
}

std::size_t SimProcess::LineCount() const {
    const std::lock_guard lock(mutex_);
    return lines_.size();
}

std::string SimProcess::ErrorOutput() const {
    const std::lock_guard lock(mutex_);
    return errorOutput_;
}

int SimProcess::Stop(int signalNumber) {
    if (!status_) {
        kill(pid_, signalNumber);
        const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
        int waitStatus = 0;
        pid_t done = 0;
        while ((done = waitpid(pid_, &waitStatus, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (done == 0)
            kill(pid_, SIGKILL);
        while (done <= 0 && (done == 0 || errno == EINTR))
            done = waitpid(pid_, &waitStatus, 0);
        status_ = done == pid_ ? ExitCode(waitStatus) : -1;
    }
    if (reader_.joinable())
        reader_.join();
    return *status_;
}

} // namespace qvm::test
