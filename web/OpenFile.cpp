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
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    struct stat info {};
    if (!fd.IsOpen() || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return file;
    file.fd_ = std::move(fd);
    file.size_ = static_cast<std::uint64_t>(info.st_size);
    return file;
}

int OpenFile::Release() {
    size_ = 0;
    return fd_.Release();
}

} // namespace qvm::web
