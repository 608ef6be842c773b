/*
 * Derives the settings file's path from the executable's, and lets a path from the command line
 * override it.
 */
#include "SettingsPath.h"

namespace qvm {

std::filesystem::path DefaultSettingsPath(const std::filesystem::path& executable) {
    const auto name = executable.filename().string();
    const auto dot = name.rfind('.');
    // Without a dot, rfind gives npos and substr keeps the whole name: "tool.exe" becomes
    // "tool.INI", "qvm-configurator" becomes "qvm-configurator.INI".
    return executable.parent_path() / (name.substr(0, dot) + ".INI");
}

std::filesystem::path ResolveSettingsPath(const std::optional<std::filesystem::path>& fromCommandLine,
                                          const std::filesystem::path& executable) {
    return fromCommandLine.value_or(DefaultSettingsPath(executable));
}

} // namespace qvm
