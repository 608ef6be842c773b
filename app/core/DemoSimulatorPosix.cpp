/*
 * Starts the simulator found by FindSimulator as a forked child, giving it a link path inside a
 * fresh temporary folder, then polls until the simulator has created that link. The child is tied
 * to this process by a parent-death signal. Stop sends SIGTERM, reaps the child and removes the
 * folder, both when the constructor fails and in the destructor.
 */
#include "DemoSimulator.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace qvm {
namespace {

namespace fs = std::filesystem;
constexpr auto kStartTimeout = std::chrono::seconds(5);

bool Executable(const fs::path& file) { return access(file.c_str(), X_OK) == 0 && fs::is_regular_file(file); }

// Tried in order: beside the executable, the build tree's sim folder, then each PATH entry; the
// first executable regular file wins.
std::optional<fs::path> FindSimulator(const fs::path& executable) {
    const fs::path folder = executable.parent_path();
    for (const fs::path& candidate : {folder / "qvm-sim", folder / ".." / "sim" / "qvm-sim"}) {
        if (Executable(candidate))
            return candidate;
    }
    const char* path = std::getenv("PATH");
    std::istringstream entries(path != nullptr ? path : "");
    for (std::string entry; std::getline(entries, entry, ':');) {
        if (!entry.empty() && Executable(fs::path(entry) / "qvm-sim"))
            return fs::path(entry) / "qvm-sim";
    }
    return std::nullopt;
}

// Runs in the forked child: only async-signal-safe calls until execv.
[[noreturn]] void ExecSimulator(char* const argv[], pid_t parent) {
    // If the parent died before prctl took effect, the death signal would never come, so the child
    // compares its parent with the pid recorded before fork and quits.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        _exit(1);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Its request lines are of no use to the demo; its errors go to ours.
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    // Closes every inherited descriptor above standard error, so the simulator keeps none of the
    // parent's files or sockets.
    close_range(3, ~0u, 0);
    execv(argv[0], argv);
    _exit(127);
}

} // namespace

DemoSimulator::DemoSimulator(const fs::path& executable) {
    const std::optional<fs::path> simulator = FindSimulator(executable);
    if (!simulator)
        throw DemoSimulatorError("--demo needs qvm-sim beside the program, in ../sim/ or on PATH; it is in none");
    std::string folderTemplate = (fs::temp_directory_path() / "qvm-demo-XXXXXX").string();
    if (mkdtemp(folderTemplate.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    folder_ = folderTemplate;
    link_ = folder_ / "ttyQVM";

    std::string program = simulator->string();
    std::string linkOption = "--link";
    std::string linkPath = link_.string();
    // Built before fork, so the child needs no allocation between fork and execv.
    char* const argv[] = {program.data(), linkOption.data(), linkPath.data(), nullptr};
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0)
        ExecSimulator(argv, parent);
    if (pid_ < 0) {
        const int error = errno;
        fs::remove(folder_);
        throw std::system_error(error, std::generic_category(), "fork");
    }
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (!fs::exists(link_)) {
        // A child that has already exited is reaped here; pid_ is cleared so that Stop does not
        // signal a pid that may since have been reused.
        const bool ended = waitpid(pid_, nullptr, WNOHANG) == pid_;
        if (ended || std::chrono::steady_clock::now() > deadline) {
            if (ended)
                pid_ = -1;
            Stop();
            throw DemoSimulatorError("qvm-sim (" + program + ") did not come up");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

DemoSimulator::~DemoSimulator() { Stop(); }

void DemoSimulator::Stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // Retries only when a signal interrupts the wait, so the child is reaped before pid_ is
        // cleared.
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    std::error_code ignored;
    // Failures to remove the folder are ignored, since Stop also runs from the destructor.
    fs::remove_all(folder_, ignored);
}

} // namespace qvm
