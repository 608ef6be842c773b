/*
 * Chooses the absolute folder the static web files are served from: the command-line one, else a
 * folder beside the executable or the installed data folder.
 */
#include "WebDir.h"

namespace qvm::web {

namespace fs = std::filesystem;

fs::path InstalledWebDir() { return fs::path(QVM_INSTALL_DATADIR) / "qvm-configurator" / "Web"; }

fs::path DefaultWebDir(const fs::path& executable, const fs::path& installed,
                       const std::function<bool(const fs::path&)>& isFolder) {
    const auto beside = executable.parent_path() / "Web";
    return isFolder(beside) || !isFolder(installed) ? beside : installed;
}

fs::path ResolveWebDir(const std::optional<fs::path>& fromCommandLine, const fs::path& executable) {
    if (fromCommandLine)
        return fs::absolute(*fromCommandLine);
    // Uses the error_code overload, so a folder that cannot be inspected counts as absent instead
    // of throwing.
    const auto isFolder = [](const fs::path& folder) {
        std::error_code error;
        return fs::is_directory(folder, error);
    };
    return fs::absolute(DefaultWebDir(executable, InstalledWebDir(), isFolder));
}

} // namespace qvm::web
