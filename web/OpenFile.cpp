#include "OpenFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace qvm::web {

OpenFile OpenFile::ForReading(const std::filesystem::path& path) {
    OpenFile file;
    // Without O_NONBLOCK a FIFO would wait for a writer; the link and type
    // checks keep every answer a plain file's bytes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd == -1)
        return file;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return file;
    }
    file.fd_ = fd;
    file.size_ = static_cast<std::uint64_t>(info.st_size);
    return file;
}

OpenFile::OpenFile(OpenFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)) {}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
    if (this != &other) {
        if (fd_ != -1)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

OpenFile::~OpenFile() {
    if (fd_ != -1)
        ::close(fd_);
}

int OpenFile::Release() {
    size_ = 0;
    return std::exchange(fd_, -1);
}

} // namespace qvm::web
