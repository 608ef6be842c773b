#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace qvm::web {

// The file a document text names inside the Web folder, as composed (links
// not resolved: opening it with the folder as its fence does that), or
// nothing when it may not be served: no leading "/", a ".." segment (between
// "/" or "\" separators), a zero byte, a composed path over 511 characters,
// or a text that is no file name here (not UTF-8 on Windows). The document
// text is taken as UTF-8, as browsers send file names, and composed with the
// folder in the platform's own characters, so that any folder name works.
// Nothing is opened.
std::optional<std::filesystem::path> WebFolderPath(const std::filesystem::path& webDir, std::string_view documentText);

} // namespace qvm::web
