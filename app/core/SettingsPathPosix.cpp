/*
 * POSIX rules for the settings folder, taken from STATE_DIRECTORY, XDG_CONFIG_HOME and HOME, and
 * for whether the executable's own folder may hold the file.
 */
#include "SettingsPath.h"

#include <cstdlib>
#include <unistd.h>

namespace qvm {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProgramFolder = "qvm-configurator";

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable becomes an empty string, which the rules below treat as unset.
    return value ? value : "";
}

} // namespace

SettingsEnvironment SettingsEnvironment::Current() {
    return {Variable("STATE_DIRECTORY"), Variable("XDG_CONFIG_HOME"), Variable("HOME")};
}

// A service's state folder, else the user's configuration folder by the XDG
// rules: XDG_CONFIG_HOME only counts when absolute, else ~/.config.
std::optional<fs::path> UserSettingsFolder(const SettingsEnvironment& environment) {
    // Only the text before the first colon counts, so "/var/lib/a:/var/lib/b" gives "/var/lib/a".
    // Without a colon, find returns npos and the whole value is used.
    if (const auto first = environment.stateDirectory.substr(0, environment.stateDirectory.find(':')); !first.empty())
        return first;
    // An empty or relative XDG_CONFIG_HOME is not absolute and falls through to HOME.
    if (const fs::path configHome(environment.configHome); configHome.is_absolute())
        return configHome / kProgramFolder;
    if (!environment.home.empty())
        return fs::path(environment.home) / ".config" / kProgramFolder;
    return std::nullopt;
}

bool ExecutableFolderTakesSettings(const fs::path& folder) {
    std::error_code error;
    // If canonicalising fails, the error overload yields an empty path, so the folder counts as
    // not installed and only the write check below decides.
    const bool installed = fs::weakly_canonical(folder, error) == fs::path(QVM_INSTALL_BINDIR);
    return !installed && ::access(folder.c_str(), W_OK) == 0;
}

} // namespace qvm
