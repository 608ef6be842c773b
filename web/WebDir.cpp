/*
 * Uses the command-line folder whenever one is given, even an empty one, else "Web" beside the
 * executable, made absolute.
 */
#include "WebDir.h"

namespace qvm::web {

std::filesystem::path ResolveWebDir(const std::optional<std::filesystem::path>& fromCommandLine,
                                    const std::filesystem::path& executable) {
    return std::filesystem::absolute(fromCommandLine ? *fromCommandLine : executable.parent_path() / "Web");
}

} // namespace qvm::web
