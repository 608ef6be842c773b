#pragma once

#include <filesystem>
#include <functional>
#include <optional>

namespace qvm::web {

// Where an installed program finds its pages: <datadir>/qvm-configurator/Web.
std::filesystem::path InstalledWebDir();

// The pages folder without --web-dir: "Web" beside the executable when it is a
// folder (a build tree or an unpacked program), else the installed one when
// that is a folder, else "Web" beside the executable all the same, so that
// every page then answers 404 rather than the program refusing to start.
std::filesystem::path DefaultWebDir(const std::filesystem::path& executable, const std::filesystem::path& installed,
                                    const std::function<bool(const std::filesystem::path&)>& isFolder);

// The folder the static files come from: the one named on the command line
// (--web-dir), else the default above; made absolute, so a later change of
// the working folder does not move it.
std::filesystem::path ResolveWebDir(const std::optional<std::filesystem::path>& fromCommandLine,
                                    const std::filesystem::path& executable);

} // namespace qvm::web
