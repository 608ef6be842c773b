/*
 * Runs a program as a forked child, with its standard output and error output sent into two pipes.
 * The constructor starts a reader thread that polls both pipes, splits standard output into lines
 * and keeps error output whole, all under mutex_, and it notifies changed_ on each change. The
 * WaitFor methods block on changed_. Wait reaps the child by polling waitpid and then joins the
 * reader. Stop signals the child, escalates to SIGKILL, and is also run by the destructor, so the
 * thread is always joined before the object goes away.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace qvm::test {
namespace {

// How long a stopped child may take to end before it is killed: the
// program's own close serves on for 2 s, and a loaded machine running the
// tests side by side (sanitizers on) may take as long again. Stop returns as
// soon as the child has ended.
constexpr auto kStopGrace = std::chrono::seconds(10);

// A value of -1 marks an end that is not open.
struct PipeEnds {
    int read = -1;
    int write = -1;
};

// With O_CLOEXEC, a pipe end cannot leak into another child. dup2 clears the flag on the copies
// made as descriptors 1 and 2, so the child still gets its output pipes.
PipeEnds MakePipe() {
    std::array<int, 2> ends{};
    if (pipe2(ends.data(), O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
    return {ends[0], ends[1]};
}

// Runs in the forked child: only async-signal-safe calls until execv.
[[noreturn]] void ExecChild(const std::vector<char*>& argv, const PipeEnds& out, const PipeEnds& err) {
    // The signal mask survives fork and execv, so it is cleared to let the program receive the
    // SIGTERM that Stop sends.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    dup2(out.write, STDOUT_FILENO);
    dup2(err.write, STDERR_FILENO);
    // No descriptor of the test process (ports it has open, other
    // children's pipes) may live on in the child.
    close_range(3, ~0u, 0);
    execv(argv[0], argv.data());
    // _exit is used when execv fails, so no exit handlers or stdio buffers copied from the parent
    // run. Wait then reports 127.
    _exit(127);
}

// Exit code 3 gives 3, and an end by SIGTERM (15) gives 128 + 15 = 143.
int ExitCode(int waitStatus) { return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus); }

} // namespace

// The argv pointers point into args, which lives for the whole constructor, so they stay valid
// through fork.
ChildProcess::ChildProcess(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const PipeEnds out = MakePipe();
    const PipeEnds err = MakePipe();
    pid_ = fork();
    if (pid_ == 0)
        ExecChild(argv, out, err);
    // errno is saved before the close calls below can overwrite it.
    const int forkErrno = errno;
    // The parent's write ends must close; otherwise the read ends would never see end of file and
    // the reader thread would never finish.
    close(out.write);
    close(err.write);
    if (pid_ < 0) {
        close(out.read);
        close(err.read);
        throw std::system_error(forkErrno, std::generic_category(), "fork");
    }
    reader_ = std::thread(&ChildProcess::ReadOutput, this, out.read, err.read);
}

ChildProcess::~ChildProcess() { Stop(); }

// A pipe is dropped when read returns 0 (end of file, which also follows POLLHUP) or an error.
// poll skips entries whose fd is negative, and the loop ends once both pipes are dropped.
void ChildProcess::ReadOutput(int outFd, int errFd) {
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
                // pending carries a partial line from one chunk to the next. Text after the last
                // newline stays there and is not added when the output ends.
                TakeOutput(pending, chunk.data(), static_cast<std::size_t>(n));
            } else {
                const std::lock_guard lock(mutex_);
                errorOutput_.append(chunk.data(), static_cast<std::size_t>(n));
            }
        }
    }
    // outputEnded_ lets WaitForLineCount return early, without waiting out its timeout.
    const std::lock_guard lock(mutex_);
    outputEnded_ = true;
    changed_.notify_all();
}

// If pending holds "ab" and "c\nd\n" arrives, the lines "abc" and "d" are added and pending
// becomes empty. A "\r" stays in the line.
void ChildProcess::TakeOutput(std::string& pending, const char* data, std::size_t size) {
    pending.append(data, size);
    const std::lock_guard lock(mutex_);
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
        lines_.push_back(pending.substr(0, end));
    changed_.notify_all();
}

// The predicate runs before any wait and on each wake-up, so a line already present returns at
// once. The end of output does not end the wait; only a match or the timeout does.
std::optional<std::size_t> ChildProcess::WaitForLine(std::string_view needle, std::chrono::milliseconds timeout,
                                                     std::size_t from) {
    std::unique_lock lock(mutex_);
    std::optional<std::size_t> found;
    changed_.wait_for(lock, timeout, [&] {
        for (std::size_t i = from; i < lines_.size(); ++i) {
            if (lines_[i].find(needle) != std::string::npos) {
                found = i;
                return true;
            }
        }
        return false;
    });
    return found;
}

// Returns true whenever enough lines exist, even if the output has ended.
bool ChildProcess::WaitForLineCount(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return lines_.size() >= count || outputEnded_; });
    return lines_.size() >= count;
}

std::vector<std::string> ChildProcess::Lines() const {
    const std::lock_guard lock(mutex_);
    return lines_;
}

std::size_t ChildProcess::LineCount() const {
    const std::lock_guard lock(mutex_);
    return lines_.size();
}

std::string ChildProcess::ErrorOutput() const {
    const std::lock_guard lock(mutex_);
    return errorOutput_;
}

// Once the child is reaped, its pid may be reused, so no signal is sent after that.
void ChildProcess::Signal(int signalNumber) {
    if (!status_)
        kill(pid_, signalNumber);
}

// waitpid runs with WNOHANG every 5 ms until the deadline. Any error other than EINTR records -1
// as the status. The reader is joined only after the child is reaped.
std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
        int waitStatus = 0;
        const pid_t done = waitpid(pid_, &waitStatus, WNOHANG);
        if (done == pid_)
            status_ = ExitCode(waitStatus);
        else if (done < 0 && errno != EINTR)
            status_ = -1;
        else if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (reader_.joinable())
        reader_.join();
    return status_;
}

// A second call finds status_ already set and only returns it. After SIGKILL, the wait is
// practically unbounded.
int ChildProcess::Stop(int signalNumber) {
    if (!status_) {
        Signal(signalNumber);
        if (!Wait(kStopGrace)) {
            Signal(SIGKILL);
            Wait(std::chrono::hours(1));
        }
    }
    if (reader_.joinable())
        reader_.join();
    return *status_;
}

} // namespace qvm::test
