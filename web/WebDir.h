#pragma once

#include <filesystem>
#include <optional>

namespace qvm::web {

// The folder the static files come from: the one named on the command line
// (--web-dir), else "Web" beside the executable; made absolute, so a later
// change of the working folder does not move it.
std::filesystem::path ResolveWebDir(const std::optional<std::filesystem::path>& fromCommandLine,
                                    const std::filesystem::path& executable);

} // namespace qvm::web
