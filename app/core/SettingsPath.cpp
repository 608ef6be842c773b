#include "SettingsPath.h"

#include <cstdlib>
#include <unistd.h>

namespace qvm {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProgramFolder = "qvm-configurator";

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

fs::path SettingsFileName(const fs::path& executable) {
    const auto name = executable.filename().string();
    return name.substr(0, name.rfind('.')) + ".INI";
}

// The user's configuration folder by the XDG rules: XDG_CONFIG_HOME only
// counts when absolute, else ~/.config.
std::optional<fs::path> ConfigFolder(const SettingsEnvironment& environment) {
    if (const fs::path configHome(environment.configHome); configHome.is_absolute())
        return configHome / kProgramFolder;
    if (!environment.home.empty())
        return fs::path(environment.home) / ".config" / kProgramFolder;
    return std::nullopt;
}

fs::path SettingsFolder(const fs::path& executable, bool executableFolderWritable,
                        const SettingsEnvironment& environment) {
    if (executableFolderWritable)
        return executable.parent_path();
    if (const auto first = environment.stateDirectory.substr(0, environment.stateDirectory.find(':')); !first.empty())
        return first;
    return ConfigFolder(environment).value_or(executable.parent_path());
}

} // namespace

SettingsEnvironment SettingsEnvironment::Current() {
    return {Variable("STATE_DIRECTORY"), Variable("XDG_CONFIG_HOME"), Variable("HOME")};
}

fs::path DefaultSettingsPath(const fs::path& executable, bool executableFolderWritable,
                             const SettingsEnvironment& environment) {
    return SettingsFolder(executable, executableFolderWritable, environment) / SettingsFileName(executable);
}

fs::path ResolveSettingsPath(const std::optional<fs::path>& fromCommandLine, const fs::path& executable) {
    if (fromCommandLine)
        return *fromCommandLine;
    const auto folder = executable.has_parent_path() ? executable.parent_path() : fs::path(".");
    // An installed program keeps its settings out of the system's program
    // folder, also when root could write there.
    std::error_code error;
    const bool installed = fs::weakly_canonical(folder, error) == fs::path(QVM_INSTALL_BINDIR);
    const bool writable = !installed && ::access(folder.c_str(), W_OK) == 0;
    return DefaultSettingsPath(executable, writable, SettingsEnvironment::Current());
}

} // namespace qvm
