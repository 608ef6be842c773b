#include "ProgramPair.h"

#include "ExecutablePath.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace qvm {
namespace {

namespace fs = std::filesystem;

// The window program is named after the program with this ending, so that a
// renamed pair still shares one settings file.
constexpr std::string_view kWindowEnding = "-window";
constexpr const char* kDesktopPackage = "qvm-configurator-desktop";

fs::path WindowOf(const fs::path& program) { return fs::path(program).concat(kWindowEnding); }

fs::path ProgramOf(const fs::path& window) {
    const std::string name = window.filename().string();
    if (!name.ends_with(kWindowEnding) || name.size() == kWindowEnding.size())
        return window;
    return window.parent_path() / name.substr(0, name.size() - kWindowEnding.size());
}

// The same arguments, with the executable's own path first. Returns only
// when the exec failed, with errno set.
void ReplaceProcess(const fs::path& executable, int argc, char** argv) {
    std::string path = executable.string();
    std::vector<char*> arguments(argv, argv + argc + 1);
    arguments[0] = path.data();
    execv(path.c_str(), arguments.data());
}

std::string CannotStart(ProgramMode mode, const fs::path& other, int error) {
    if (mode == ProgramMode::Headless && error == ENOENT)
        return "qvm-configurator: the window needs " + other.string() + ", which is not installed (package " +
               kDesktopPackage + "). Install it, or run without a window: qvm-configurator --headless\n";
    return "qvm-configurator: cannot start " + other.string() + ": " + std::strerror(error) + "\n";
}

} // namespace

int RunProgramPair(int argc, char** argv, ProgramMode mode, const ModeRunner& run) {
    return RunCommandLine(argc, argv, [&](const CommandLine& commandLine) {
        const fs::path self = RunningExecutablePath();
        const fs::path program = mode == ProgramMode::Headless ? self : ProgramOf(self);
        // A settings command runs without a window, like --headless.
        const ProgramMode asked =
            commandLine.headless || commandLine.command ? ProgramMode::Headless : ProgramMode::Window;
        if (asked != mode) {
            const fs::path other = asked == ProgramMode::Window ? WindowOf(program) : program;
            ReplaceProcess(other, argc, argv);
            std::fputs(CannotStart(mode, other, errno).c_str(), stderr);
            return 2;
        }
        return run(commandLine, program);
    });
}

} // namespace qvm
