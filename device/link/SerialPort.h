#pragma once

#include "DeviceLink.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qvm {

// Why a port could not be opened, for the callers that act on the kind.
enum class OpenRefusal {
    None,         // it opened
    Missing,      // no such device
    NotPermitted, // this user may not open it
    InUse,        // another program has it
    Unusable,     // it opened but is no serial port or refused the line settings
};

// One exclusive serial port in raw 8-bit mode. Only the baud rate, data bits,
// parity and stop bits come from the caller; no flow control, no character
// processing. A port that another program uses is refused before its line
// is touched. Not thread-safe: the worker thread is its only user.
// As a DeviceLink it is a serial line at the baud rate it was opened with.
class SerialPort final : public DeviceLink {
public:
    // Where a platform that keeps lock files for its ports (UUCP locks on
    // Linux) looks for them and writes its own; tests hand in a folder of
    // their own. The default is the system's, or the folder that
    // QVM_LOCK_DIR names.
    SerialPort();
    explicit SerialPort(std::vector<std::filesystem::path> lockFolders);
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;
    ~SerialPort() override;

    // name is a device path such as /dev/ttyUSB0, or on Windows a port name
    // such as COM5. parity: 0 none, 1 odd,
    // 2 even. stopBits: 0 one, 1 one and a half (Linux has none: two are
    // used), 2 two. replyTimeoutMs bounds every ReadPort from its start.
    // 0 on success; -3 when the device is missing, busy (another program
    // has it open or locked) or not permitted; -1 when it opened but cannot
    // be configured (it is closed again).
    std::int32_t OpenPort(const std::string& name, std::int32_t baud, std::uint8_t parity, std::uint8_t stopBits,
                          std::uint8_t dataBits, std::int32_t replyTimeoutMs);

    // -1 when no port is open, else closes it and returns 0.
    std::int32_t ClosePort();

    // Writes count bytes within 5000 ms. -3 without a port, -1 on a platform failure.
    std::int32_t WritePort(const std::uint8_t* bytes, std::size_t count);

    // Reads exactly count bytes, waiting at most the reply timeout counted
    // from the start of the call. -3 without a port, -1 on a platform
    // failure, -4 when fewer bytes arrived; bytes received stay in buffer.
    std::int32_t ReadPort(std::uint8_t* buffer, std::size_t count);

    // The link: Send is WritePort; Receive is ReadPort against a deadline
    // of the caller's.
    bool IsOpen() const override { return PortHandle != -1; }
    LinkKind Kind() const override { return {LinkKind::Transport::Serial, baud_}; }
    std::chrono::milliseconds ReplyTimeout() const override { return std::chrono::milliseconds(replyTimeoutMs_); }
    std::int32_t Send(std::span<const std::uint8_t> frame) override { return WritePort(frame.data(), frame.size()); }
    std::int32_t Receive(std::span<std::uint8_t> into, Deadline deadline, std::size_t& received) override;
    void DiscardInput() override;

    // Bytes the last ReadPort received, also when it came up short.
    std::size_t LastReadCount() const { return lastReadCount_; }

    // Why the last OpenPort failed, in words for the log with what to do
    // about it ("" after success), and its kind.
    const std::string& LastOpenError() const { return lastOpenError_; }
    OpenRefusal LastOpenRefusal() const { return lastOpenRefusal_; }

    // True once a WritePort or ReadPort of the open port failed on the
    // platform side (the device hung up or went away), which a -1 from a
    // bad reply does not set. OpenPort and ClosePort clear it.
    bool LinkBroken() const { return linkBroken_; }

private:
    std::int32_t FailOpen(OpenRefusal refusal, std::string reason);
    std::int32_t FailTransfer();

    void ReleaseLock();

    std::vector<std::filesystem::path> lockFolders_;
    std::filesystem::path lockFile_; // ours while the port is held; empty when none
    // A file descriptor on Linux, a HANDLE on Windows; -1 is both platforms'
    // "none" (INVALID_HANDLE_VALUE is -1 as a pointer).
    std::intptr_t PortHandle = -1;
    // Windows: a named object that marks the port as taken while it is open,
    // for a platform that does not refuse a second opener itself (Wine).
    std::intptr_t claim_ = 0;
    bool exclusive_ = false; // the port's exclusive flag is ours to clear
    int replyTimeoutMs_ = 0;
    std::int32_t portTimeoutMs_ = 0; // Windows: the read timeout the port holds now
    std::int32_t baud_ = 0;
    std::size_t lastReadCount_ = 0;
    bool linkBroken_ = false;
    std::string lastOpenError_;
    OpenRefusal lastOpenRefusal_ = OpenRefusal::None;
};

// The words that end an in-use refusal: what the operator does about it.
inline constexpr const char* kCloseOtherProgram = "; close that program, then restart this one";

} // namespace qvm
