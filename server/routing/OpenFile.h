#pragma once

#include <boost/beast/core/file.hpp>

#include <cstdint>
#include <filesystem>

namespace qvm::web {

// A file open for reading, closed with its owner. Empty when nothing is open.
class OpenFile {
public:
    OpenFile() = default;
    // Opens a regular file for reading, at once; empty when it is missing,
    // not readable, a symbolic link, or anything but a regular file (a
    // folder, a FIFO, a device). With a fence, also empty when the opened
    // file's final path, every link and junction on the way resolved, does
    // not lie below that folder's. One implementation per platform.
    static OpenFile ForReading(const std::filesystem::path& path, const std::filesystem::path& fence = {});

    OpenFile(OpenFile&& other) noexcept;
    OpenFile& operator=(OpenFile&& other) noexcept;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() = default;

    explicit operator bool() const { return file_.is_open(); }
    std::uint64_t Size() const { return size_; }
    // Hands the file over, as the platform's file for a streamed body.
    boost::beast::file Release();

private:
    OpenFile(boost::beast::file::native_handle_type handle, std::uint64_t size);

    // Whether a final path lies below a folder's final path.
    static bool LiesBelow(const std::filesystem::path& path, const std::filesystem::path& folder);

    boost::beast::file file_;
    std::uint64_t size_ = 0;
};

} // namespace qvm::web
