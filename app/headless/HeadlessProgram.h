#pragma once

#include "CommandLine.h"

#include <filesystem>

namespace qvm {

// The program without a window (--headless): logs to standard output, picks
// the port, searches or opens the given address and starts polling by
// itself, and runs the close sequence on SIGINT or SIGTERM. Returns the
// exit code: 0, also after a start-up failure that it logged, as the window
// would; 1 when --demo cannot start the simulator, or when --detect found no
// device.
int RunHeadless(const CommandLine& commandLine, const std::filesystem::path& executable);

} // namespace qvm
