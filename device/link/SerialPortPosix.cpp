#include "SerialPort.h"

#include "SerialLineSettings.h"
#include "SerialPortClaim.h"

#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace qvm {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWriteTimeoutMs = 5000;

struct OpenFailure {
    OpenRefusal refusal;
    std::string reason;
};

OpenFailure OpenFailureReason(const std::string& name, int err) {
    switch (err) {
    case EACCES:
    case EPERM:
        return {OpenRefusal::NotPermitted,
                name + ": permission denied: add the user to the dialout group, then log in again"};
    case EBUSY:
    case EWOULDBLOCK:
        return {OpenRefusal::InUse, name + ": in use by another program" + kCloseOtherProgram};
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return {OpenRefusal::Missing, name + ": no such device"};
    default:
        return {OpenRefusal::Missing, name + ": " + std::strerror(err)};
    }
}

int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until fd is ready for events or the deadline passes. -1 on failure.
int WaitReady(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        int rc = ::poll(&p, 1, RemainingMs(deadline));
        if (rc >= 0 || errno != EINTR)
            return rc;
    }
}

} // namespace

SerialPort::SerialPort() : SerialPort(LockFolders()) {}

void SerialPort::ReleaseLock() {
    ReleaseUucpLock(lockFile_);
    lockFile_.clear();
}

std::int32_t SerialPort::OpenPort(const std::string& name, std::int32_t baud, std::uint8_t parity,
                                  std::uint8_t stopBits, std::uint8_t dataBits, std::int32_t replyTimeoutMs) {
    lastOpenError_.clear();
    lastOpenRefusal_ = OpenRefusal::None;
    linkBroken_ = false;
    // The device itself names the lock, whatever link the name goes through.
    std::error_code ec;
    std::filesystem::path device = std::filesystem::weakly_canonical(name, ec);
    if (ec)
        device = name;
    // A port another program has locked is not even opened: opening a UART
    // raises its modem lines.
    const LockClaim claim = ClaimUucpLock(device, lockFolders_);
    if (claim.busy && !claim.unreadable.empty())
        return FailOpen(OpenRefusal::InUse, name + ": in use by another program (" + claim.unreadable + ")");
    if (claim.busy)
        return FailOpen(OpenRefusal::InUse, name + ": in use by another program (" +
                                                (claim.holder.empty() ? "lock file" : claim.holder) + ")" +
                                                kCloseOtherProgram);
    lockFile_ = claim.lockFile;
    // O_NONBLOCK keeps open() from waiting for carrier; every transfer below
    // waits with poll() against its own deadline instead.
    PortHandle = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (PortHandle == -1) {
        auto [refusal, reason] = OpenFailureReason(name, errno);
        return FailOpen(refusal, std::move(reason));
    }
    // TIOCEXCL alone does not stop root, so a lock guards the port as well,
    // against this process and every other.
    if (::flock(PortHandle, LOCK_EX | LOCK_NB) != 0) {
        auto [refusal, reason] = OpenFailureReason(name, errno);
        return FailOpen(refusal, std::move(reason));
    }

    termios2 tio{};
    if (::ioctl(PortHandle, TCGETS2, &tio) != 0)
        return FailOpen(OpenRefusal::Unusable, name + ": not a serial port (" + std::strerror(errno) + ")");
    // A program that keeps no lock file (a serial console, a logger) still
    // shows in /proc; its line is not changed under it.
    struct stat opened {};
    if (::fstat(PortHandle, &opened) == 0) {
        if (const auto other = OtherOpener(opened.st_rdev, device))
            return FailOpen(OpenRefusal::InUse,
                            name + ": in use by another program (" + *other + ")" + kCloseOtherProgram);
    }
    if (!ApplyLineSettings(tio, baud, parity, stopBits, dataBits))
        return FailOpen(OpenRefusal::Unusable, name + ": line settings not supported");
    if (::ioctl(PortHandle, TCSETS2, &tio) != 0)
        return FailOpen(OpenRefusal::Unusable, name + ": line settings refused (" + std::strerror(errno) + ")");
    exclusive_ = ::ioctl(PortHandle, TIOCEXCL) == 0;
    replyTimeoutMs_ = replyTimeoutMs > 0 ? replyTimeoutMs : 0;
    baud_ = baud;
    DiscardInput();
    return kLinkOk;
}

std::int32_t SerialPort::ClosePort() {
    if (PortHandle == -1)
        return kLinkFailed;
    // A pseudo-terminal keeps its exclusive flag past close while its other
    // side lives; left set, it would refuse this program's own next open.
    // Another program's flag stays.
    if (std::exchange(exclusive_, false))
        ::ioctl(PortHandle, TIOCNXCL);
    ::close(PortHandle);
    PortHandle = -1;
    linkBroken_ = false;
    ReleaseLock();
    return kLinkOk;
}

std::int32_t SerialPort::WritePort(const std::uint8_t* bytes, std::size_t count) {
    if (PortHandle == -1)
        return kLinkNoPort;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
    std::size_t sent = 0;
    while (sent < count) {
        ssize_t n = ::write(PortHandle, bytes + sent, count - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return FailTransfer();
        int ready = WaitReady(PortHandle, POLLOUT, deadline);
        if (ready < 0)
            return FailTransfer();
        // Like a serial write timeout: the call ends, and the missing reply
        // is what the caller sees.
        if (ready == 0)
            break;
    }
    return kLinkOk;
}

std::int32_t SerialPort::ReadPort(std::uint8_t* buffer, std::size_t count) {
    return Receive({buffer, count}, Clock::now() + std::chrono::milliseconds(replyTimeoutMs_), lastReadCount_);
}

std::int32_t SerialPort::Receive(std::span<std::uint8_t> into, Deadline deadline, std::size_t& received) {
    received = 0;
    if (PortHandle == -1)
        return kLinkNoPort;
    while (received < into.size()) {
        // Waiting first saves a read that would find nothing: a reply never
        // follows its request at once.
        const int ready = WaitReady(PortHandle, POLLIN, deadline);
        if (ready < 0)
            return FailTransfer();
        if (ready == 0)
            return kLinkShort;
        const ssize_t n = ::read(PortHandle, into.data() + received, into.size() - received);
        if (n > 0)
            received += static_cast<std::size_t>(n);
        // End of file on a terminal means it hung up (a USB adapter pulled out).
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            return FailTransfer();
    }
    return kLinkOk;
}

void SerialPort::DiscardInput() {
    if (PortHandle != -1)
        ::ioctl(PortHandle, TCFLSH, TCIFLUSH);
}

} // namespace qvm
