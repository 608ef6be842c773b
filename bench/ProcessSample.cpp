/*
 * Reads /proc to measure a process and to find this process's own child by its executable.
 * SampleProcess takes VmRSS from the status file and counts the entries under fd. ChildRunning
 * scans the stat file and exe link of every numeric /proc entry.
 */
#include "ProcessSample.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qvm::soak {
namespace fs = std::filesystem;

std::optional<ProcessSample> SampleProcess(pid_t pid) {
    const fs::path proc = "/proc/" + std::to_string(pid);
    std::ifstream status(proc / "status");
    std::optional<long> rssKb;
    // The loop stops at the first VmRSS line; std::stol skips the blanks after the colon and stops
    // before " kB".
    for (std::string line; !rssKb && std::getline(status, line);) {
        if (line.starts_with("VmRSS:"))
            rssKb = std::stol(line.substr(6));
    }
    std::error_code error;
    std::size_t descriptors = 0;
    for (fs::directory_iterator fd(proc / "fd", error), end; !error && fd != end; fd.increment(error))
        ++descriptors;
    // A status file without VmRSS, or an fd listing that fails, gives nothing rather than partial
    // figures.
    if (!rssKb || error)
        return std::nullopt;
    return ProcessSample{*rssKb, descriptors};
}

// The parent id is the first number after the command's closing parenthesis
// and the state letter in /proc/PID/stat.
pid_t ChildRunning(const std::string& executable) {
    std::error_code error;
    const fs::path wanted = fs::canonical(executable, error);
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        // Only all-digit names are process directories; /proc also holds entries such as self.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream statFile(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
        // Reading from the last ')' keeps a command name that holds blanks or parentheses from
        // shifting the fields.
        std::istringstream fields(stat.substr(stat.rfind(')') + 1));
        char state = 0;
        pid_t parent = 0;
        fields >> state >> parent;
        if (parent == ::getpid() && fs::read_symlink(entry.path() / "exe", error) == wanted)
            return static_cast<pid_t>(std::stol(name));
    }
    return 0;
}

} // namespace qvm::soak
