/*
 * Wraps a native handle in a Boost.Beast file and keeps its size; moving or releasing hands the
 * file over and zeroes the size left behind.
 */
#include "OpenFile.h"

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

boost::beast::file OpenFile::Release() {
    // Once the file is handed over, this object reports zero size.
    size_ = 0;
    return std::move(file_);
}

} // namespace qvm::web
