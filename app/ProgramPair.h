#pragma once

#include "CommandLine.h"

#include <filesystem>
#include <functional>

namespace qvm {

// The program is two executables in one folder, so that the service maps no
// toolkit library: "qvm-configurator" runs --headless itself and
// "qvm-configurator-window" runs the window. Both take the same command line;
// asked for the other's mode, each replaces itself with the other (exec, so
// that service managers, signals and measurements see one process).
enum class ProgramMode { Headless, Window };

// Runs the mode with the command line and the program's path, after which
// the settings file is named: the path of qvm-configurator also in the
// window program. Returns the exit code.
using ModeRunner = std::function<int(const CommandLine&, const std::filesystem::path& program)>;

// main() of either executable: answers --help, --version and mistakes,
// calls `run` when the command line asks for `mode`, else execs the other
// executable with the same arguments. Exit code 2 when that one cannot
// start, as for a mistake on the command line.
int RunProgramPair(int argc, char** argv, ProgramMode mode, const ModeRunner& run);

} // namespace qvm
