#pragma once

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace qvm {

// Owns one file descriptor and closes it when it goes; -1 is none.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    void Reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    // Hands the descriptor over; the caller closes it.
    int Release() { return std::exchange(fd_, -1); }
    // Closing reports write-back failures that only show up at that point.
    std::error_code Close() {
        if (fd_ < 0)
            return {};
        return ::close(Release()) == 0 ? std::error_code{} : std::error_code(errno, std::generic_category());
    }

private:
    int fd_ = -1;
};

} // namespace qvm
