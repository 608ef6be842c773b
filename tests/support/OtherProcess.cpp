/*
 * Forks helper processes that only sleep in pause until the destructor kills them with SIGKILL and
 * reaps them. The path constructor's child opens the device, keeps just it and a pipe, and writes
 * one byte once ready.
 */
#include "OtherProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace qvm::test {
namespace {

[[noreturn]] void WaitForTheEnd() {
    for (;;)
        pause();
}

} // namespace

OtherProcess::OtherProcess() : pid_(fork()) {
    if (pid_ == 0)
        WaitForTheEnd();
}

OtherProcess::OtherProcess(const std::string& path) {
    int ready[2];
    if (pipe(ready) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
        // Only the device stays open (as standard input) and the pipe that
        // says so: nothing of the test's own pseudo-terminals.
        const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
        if (fd == -1)
            _exit(1);
        dup2(fd, 0);
        dup2(ready[1], 1);
        close_range(3, ~0U, 0);
        if (write(1, "x", 1) != 1)
            _exit(1);
        WaitForTheEnd();
    }
    // The parent closes its write end so that read returns 0, not blocks, when the child exits
    // without writing.
    close(ready[1]);
    char byte = 0;
    const bool started = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (!started) {
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error("the other process could not open " + path);
    }
}

OtherProcess::~OtherProcess() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

} // namespace qvm::test
