#include "WebFolderPath.h"

#include <algorithm>
#include <string>
#include <system_error>

namespace qvm::web {
namespace {

constexpr std::size_t kMaxComposedPath = 511;

bool HasDotDotSegment(std::string_view text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find_first_of("/\\", start), text.size());
        if (text.substr(start, end - start) == "..")
            return true;
        start = end + 1;
    }
    return false;
}

// Whether path lies below folder, both already resolved.
bool IsInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const auto [folderEnd, pathAt] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return folderEnd == folder.end() && pathAt != path.end();
}

} // namespace

std::optional<std::filesystem::path> WebFolderPath(const std::filesystem::path& webDir, std::string_view documentText) {
    const std::string composed = webDir.string() + std::string(documentText);
    if (!documentText.starts_with('/') || HasDotDotSegment(documentText) ||
        documentText.find('\0') != std::string_view::npos || composed.size() > kMaxComposedPath)
        return std::nullopt;

    // Resolving every link shows where the file really is. The path itself
    // is handed on, so that opening it can refuse a link as its last step.
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(composed, error);
    if (error)
        return std::nullopt;
    const std::filesystem::path resolvedFolder = std::filesystem::canonical(webDir, error);
    if (error || !IsInside(resolved, resolvedFolder))
        return std::nullopt;
    return composed;
}

} // namespace qvm::web
