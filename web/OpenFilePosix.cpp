#include "OpenFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvm::web {

OpenFile OpenFile::ForReading(const std::filesystem::path& path) {
    // Without O_NONBLOCK a FIFO would wait for a writer; the link and type
    // checks keep every answer a plain file's bytes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd == -1)
        return {};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return {};
    }
    return OpenFile(fd, static_cast<std::uint64_t>(info.st_size));
}

} // namespace qvm::web
