#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qvm {

// What places the settings file when the program's own folder cannot take it
// (an installed program in /usr/bin or under Program Files). An empty value
// counts as unset.
struct SettingsEnvironment {
#ifdef _WIN32
    std::filesystem::path appData; // %APPDATA%, the user's roaming application data
#else
    std::string stateDirectory; // STATE_DIRECTORY: systemd's folder(s) for a service, ':'-separated
    std::string configHome;     // XDG_CONFIG_HOME
    std::string home;           // HOME
#endif

    static SettingsEnvironment Current();
};

// The settings file without --settings: the executable's file name with its
// extension (from the last dot on) replaced by ".INI", or ".INI" appended to
// a name without a dot. Its folder is the executable's when that one is
// writable, else the user's settings folder: on Linux the service's state
// folder (the first one named), else the user's configuration folder; on
// Windows "QVM Configurator" in %APPDATA%. Without any of these it stays
// beside the executable, where writing it then fails with the reason.
std::filesystem::path DefaultSettingsPath(const std::filesystem::path& executable, bool executableFolderWritable,
                                          const SettingsEnvironment& environment);

// The file named on the command line, or else the default for this process.
// The folder the program is installed to (/usr/bin, or under Program Files)
// never takes the file, even for root or an administrator, who could write
// there.
std::filesystem::path ResolveSettingsPath(const std::optional<std::filesystem::path>& fromCommandLine,
                                          const std::filesystem::path& executable);

// The platform's part of the rules above.
std::optional<std::filesystem::path> UserSettingsFolder(const SettingsEnvironment& environment);
bool ExecutableFolderTakesSettings(const std::filesystem::path& folder);

} // namespace qvm
