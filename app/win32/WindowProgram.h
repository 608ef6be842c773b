#pragma once

#include "CommandLine.h"

#include <filesystem>

namespace qvm {

// The program with its main window on Windows: start-up, the message loop
// and the close sequence. Returns the exit code: 0, also after a start-up
// failure that it reported.
int RunWindow(const CommandLine& commandLine, const std::filesystem::path& executable);

} // namespace qvm
