#pragma once

#include <filesystem>
#include <optional>

namespace qvm {

// The executable's path with its extension (from the last dot of the file
// name on) replaced by ".INI"; a name without a dot gets ".INI" appended.
std::filesystem::path DefaultSettingsPath(const std::filesystem::path& executable);

// The file named on the command line, or else the default beside the executable.
std::filesystem::path ResolveSettingsPath(const std::optional<std::filesystem::path>& fromCommandLine,
                                          const std::filesystem::path& executable);

} // namespace qvm
