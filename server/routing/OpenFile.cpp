/*
 * Implements OpenFile's moves and release, and the below-the-fence test that ForReading relies on.
 */
#include "OpenFile.h"

#include <algorithm>
#include <utility>

namespace qvm::web {

OpenFile::OpenFile(boost::beast::file::native_handle_type handle, std::uint64_t size) : size_(size) {
    file_.native_handle(handle);
}

OpenFile::OpenFile(OpenFile&& other) noexcept
    : file_(std::move(other.file_)), size_(std::exchange(other.size_, 0)) {}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
    if (this != &other) {
        file_ = std::move(other.file_);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

bool OpenFile::LiesBelow(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const auto [folderEnd, pathAt] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    // A path equal to the folder is not below it: "/web" against "/web" leaves pathAt at the end.
    return folderEnd == folder.end() && pathAt != path.end();
}

boost::beast::file OpenFile::Release() {
    size_ = 0;
    return std::move(file_);
}

} // namespace qvm::web
