#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace qvm::web {

// The file a document text names inside the Web folder, as composed (links
// not resolved), or nothing when it
// may not be served: no leading "/", a ".." segment (between "/" or "\"
// separators), a zero byte, a composed path over 511 characters, or a path
// that resolves outside the folder (a symbolic link that leads out of it).
// Nothing is opened; a missing file gives nothing as well.
std::optional<std::filesystem::path> WebFolderPath(const std::filesystem::path& webDir, std::string_view documentText);

} // namespace qvm::web
