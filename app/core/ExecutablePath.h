#pragma once

#include <filesystem>

namespace qvm {

// The full path of the running program's executable file.
std::filesystem::path RunningExecutablePath();

} // namespace qvm
