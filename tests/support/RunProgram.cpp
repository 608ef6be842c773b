/*
 * Spawns a program with its output and error output sent into one pipe, reads the pipe to its end,
 * then waits for the exit, so a program that prints more than a pipe holds never blocks. A
 * signal's end becomes 128 plus its number.
 */
#include "RunProgram.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <stdexcept>

extern char** environ;

namespace qvm::test {

RunResult RunProgram(std::vector<std::string> argv, const std::string& inputFile) {
    std::array<int, 2> out{};
    if (pipe2(out.data(), O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    if (!inputFile.empty())
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, inputFile.c_str(), O_RDONLY, 0);
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawnError = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must close here, or read never sees end of file.
    close(out[1]);
    RunResult result{-1, {}};
    std::array<char, 4096> chunk{};
    for (ssize_t n; (n = read(out[0], chunk.data(), chunk.size())) > 0;)
        result.output.append(chunk.data(), static_cast<std::size_t>(n));
    close(out[0]);
    // The pipe is drained and closed before a spawn error throws.
    if (spawnError != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // ru_maxrss comes from wait4 for this one child, in kilobytes on Linux.
    result.peakKilobytes = usage.ru_maxrss;
    return result;
}

} // namespace qvm::test
