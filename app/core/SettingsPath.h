#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qvm {

// The environment variables that place the settings file when the program's
// own folder cannot take it (an installed program in /usr/bin). An empty
// value counts as unset.
struct SettingsEnvironment {
    std::string stateDirectory; // STATE_DIRECTORY: systemd's folder(s) for a service, ':'-separated
    std::string configHome;     // XDG_CONFIG_HOME
    std::string home;           // HOME

    static SettingsEnvironment Current();
};

// The settings file without --settings: the executable's file name with its
// extension (from the last dot on) replaced by ".INI", or ".INI" appended to
// a name without a dot. Its folder is the executable's when that one is
// writable, else the service's state folder (the first one named), else the
// user's configuration folder. Without any of these it stays beside the
// executable, where writing it then fails with the reason.
std::filesystem::path DefaultSettingsPath(const std::filesystem::path& executable, bool executableFolderWritable,
                                          const SettingsEnvironment& environment);

// The file named on the command line, or else the default for this process.
// The folder the program is installed to (/usr/bin) never takes the file,
// even for root, who could write there.
std::filesystem::path ResolveSettingsPath(const std::optional<std::filesystem::path>& fromCommandLine,
                                          const std::filesystem::path& executable);

} // namespace qvm
