#include "OpenFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <system_error>

namespace qvm::web {
namespace {

namespace fs = std::filesystem;

// Where the file open on fd really is, as the kernel names it.
std::optional<fs::path> FinalPath(int fd) {
    std::error_code error;
    fs::path path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    if (error)
        return std::nullopt;
    return path;
}

} // namespace

OpenFile OpenFile::ForReading(const fs::path& path, const fs::path& fence) {
    // Without O_NONBLOCK a FIFO would wait for a writer; the link and type
    // checks keep every answer a plain file's bytes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd == -1)
        return {};
    struct stat info {};
    bool servable = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (servable && !fence.empty()) {
        // A link to a folder on the way is followed by the open; where the
        // file turned out to be decides.
        std::error_code error;
        const fs::path folder = fs::canonical(fence, error);
        const auto final = FinalPath(fd);
        servable = !error && final && LiesBelow(*final, folder);
    }
    if (!servable) {
        ::close(fd);
        return {};
    }
    return OpenFile(fd, static_cast<std::uint64_t>(info.st_size));
}

} // namespace qvm::web
