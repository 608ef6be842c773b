#pragma once

#include "UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>

namespace qvm {

// What a small file of /proc or /sys holds, up to limit bytes, read through
// a close-on-exec descriptor (std::ifstream's is not, and a program started
// meanwhile would get it); empty when it cannot be read. Never waits on a
// FIFO put in its place.
inline std::string SmallFileText(const std::filesystem::path& file, std::size_t limit = 64 * 1024) {
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    std::string text;
    char chunk[4096];
    while (fd.IsOpen() && text.size() < limit) {
        const ssize_t got = ::read(fd.Get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(chunk, std::min(static_cast<std::size_t>(got), limit - text.size()));
    }
    return text;
}

} // namespace qvm
