#include "PtyLink.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace qvm::sim {
namespace {

[[noreturn]] void Fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

} // namespace

PtyLink::PtyLink(std::optional<std::string> symlinkPath) : symlinkPath_(std::move(symlinkPath)) {
    // Non-blocking, so that replies piling up unread never stall the device.
    master_ = UniqueFd(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (master_.Get() < 0)
        Fail("posix_openpt");
    if (grantpt(master_.Get()) != 0 || unlockpt(master_.Get()) != 0)
        Fail("unlocking the pseudo-terminal");
    std::array<char, 128> name{};
    if (ptsname_r(master_.Get(), name.data(), name.size()) != 0)
        Fail("ptsname_r");
    slavePath_ = name.data();

    heldSlave_ = UniqueFd(::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (heldSlave_.Get() < 0)
        Fail("opening " + slavePath_);
    // Raw from the start: no echo of requests back to the device, no line
    // editing, all 256 byte values passed through.
    termios mode{};
    if (tcgetattr(heldSlave_.Get(), &mode) != 0)
        Fail("tcgetattr " + slavePath_);
    cfmakeraw(&mode);
    if (tcsetattr(heldSlave_.Get(), TCSANOW, &mode) != 0)
        Fail("tcsetattr " + slavePath_);

    if (symlinkPath_)
        CreateSymlink();
}

void PtyLink::CreateSymlink() {
    // A symlink left behind by an earlier run is replaced; anything else is not.
    struct stat existing {};
    if (lstat(symlinkPath_->c_str(), &existing) == 0) {
        if (!S_ISLNK(existing.st_mode))
            throw std::runtime_error(*symlinkPath_ + " exists and is not a symlink");
        ::unlink(symlinkPath_->c_str());
    }
    if (::symlink(slavePath_.c_str(), symlinkPath_->c_str()) != 0)
        Fail("creating symlink " + *symlinkPath_);
}

PtyLink::~PtyLink() {
    if (!symlinkPath_)
        return;
    // Only our own link goes: another run may have taken the name over.
    std::array<char, 256> target{};
    const ssize_t n = ::readlink(symlinkPath_->c_str(), target.data(), target.size() - 1);
    if (n > 0 && std::string(target.data(), static_cast<std::size_t>(n)) == slavePath_)
        ::unlink(symlinkPath_->c_str());
}

} // namespace qvm::sim
