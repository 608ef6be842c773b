#pragma once

#include "UniqueFd.h"

#include <cstdint>
#include <filesystem>

namespace qvm::web {

// A file open for reading, closed with its owner. Empty when nothing is open.
class OpenFile {
public:
    OpenFile() = default;
    // Opens a regular file for reading, at once; empty when it is missing,
    // not readable, a symbolic link, or anything but a regular file (a
    // folder, a FIFO, a device).
    static OpenFile ForReading(const std::filesystem::path& path);

    explicit operator bool() const { return fd_.IsOpen(); }
    std::uint64_t Size() const { return size_; }
    // Hands the descriptor over; the caller closes it.
    int Release();

private:
    UniqueFd fd_;
    std::uint64_t size_ = 0;
};

} // namespace qvm::web
