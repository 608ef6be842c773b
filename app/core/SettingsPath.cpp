/*
 * Chooses the settings file path. A path from the command line wins; otherwise the executable's
 * folder is used when it takes settings, else the platform's user folder.
 */
#include "SettingsPath.h"

namespace qvm {
namespace {

namespace fs = std::filesystem;

fs::path SettingsFileName(const fs::path& executable) {
    const auto name = executable.filename().string();
    // Without a dot, rfind gives npos and substr keeps the whole name, so both "qvm.exe" and "qvm"
    // become "qvm.INI".
    return name.substr(0, name.rfind('.')) + ".INI";
}

} // namespace

fs::path DefaultSettingsPath(const fs::path& executable, bool executableFolderWritable,
                             const SettingsEnvironment& environment) {
    const fs::path folder = executableFolderWritable
                                ? executable.parent_path()
                                : UserSettingsFolder(environment).value_or(executable.parent_path());
    return folder / SettingsFileName(executable);
}

fs::path ResolveSettingsPath(const std::optional<fs::path>& fromCommandLine, const fs::path& executable) {
    if (fromCommandLine)
        return *fromCommandLine;
    // A bare name such as "qvm" has no parent path, so the current folder is tested instead.
    const auto folder = executable.has_parent_path() ? executable.parent_path() : fs::path(".");
    return DefaultSettingsPath(executable, ExecutableFolderTakesSettings(folder), SettingsEnvironment::Current());
}

} // namespace qvm
