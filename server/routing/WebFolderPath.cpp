/*
 * Turns a request's document text into a path inside the Web folder, or refuses it when it could
 * step out of that folder or names no file.
 */
#include "WebFolderPath.h"

#include <algorithm>
#include <exception>
#include <string>

namespace qvm::web {
namespace {

constexpr std::size_t kMaxComposedPath = 511;

// Splits on both "/" and "\" and compares each segment whole: "/a/../b" is refused, "/a..b" is
// not; the loop also visits the empty segment after a trailing separator.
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

} // namespace

std::optional<std::filesystem::path> WebFolderPath(const std::filesystem::path& webDir, std::string_view documentText) {
    if (!documentText.starts_with('/') || HasDotDotSegment(documentText) ||
        documentText.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::filesystem::path composed = webDir;
    try {
        // Appending with += adds no separator, so the text's leading "/" supplies it: folder "Web"
        // and "/a.html" give "Web/a.html".
        composed += std::filesystem::path(std::u8string(documentText.begin(), documentText.end()));
    } catch (const std::exception&) {
        return std::nullopt; // bytes that name no file on this platform
    }
    if (composed.native().size() > kMaxComposedPath)
        return std::nullopt;
    return composed;
}

} // namespace qvm::web
