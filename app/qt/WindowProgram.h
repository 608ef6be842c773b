#pragma once

#include "CommandLine.h"

#include <filesystem>

namespace qvm {

// The program with its main window: start-up, the message loop and the
// close sequence, which SIGINT and SIGTERM start as the close box does. Returns the exit code: 0, also after a start-up
// failure that it reported; 1 when --demo cannot start the simulator.
int RunWindow(int& argc, char** argv, const CommandLine& commandLine, const std::filesystem::path& executable);

} // namespace qvm
