/*
 * Reads the /proc/self/exe link, which names the running executable on Linux.
 */
#include "ExecutablePath.h"

namespace qvm {

std::filesystem::path RunningExecutablePath() { return std::filesystem::read_symlink("/proc/self/exe"); }

} // namespace qvm
