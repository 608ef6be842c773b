#pragma once

#include <filesystem>

namespace qvm {

// For the console program: starts the window program with this process's
// own arguments and returns at once, as the command prompt does with a
// window program. Returns 0 when it started, else 2 (as for a mistake on
// the command line) with the reason on the error output.
int HandOffToWindow(const std::filesystem::path& windowProgram);

} // namespace qvm
