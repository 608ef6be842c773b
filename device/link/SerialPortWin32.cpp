#include "SerialPort.h"
#include "SerialLineWin32.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <utility>

namespace qvm {
namespace {

// The prefix reaches every port, COM10 and above included.
std::string DevicePath(const std::string& name) { return "\\\\.\\" + name; }

struct OpenFailure {
    OpenRefusal refusal;
    std::string reason;
};

OpenFailure OpenFailureReason(const std::string& name, DWORD err) {
    switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return {OpenRefusal::Missing, name + ": no such port"};
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return {OpenRefusal::InUse, name + ": in use by another program" + kCloseOtherProgram};
    case ERROR_ACCESS_DENIED:
        // What Windows reports for a COM port another program holds.
        return {OpenRefusal::InUse, name + ": access denied, in use by another program" + kCloseOtherProgram};
    default:
        return {OpenRefusal::Missing, name + ": Windows error " + std::to_string(err)};
    }
}

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Clears the port's error state; true when it held a line error.
bool ClearLineErrors(HANDLE handle) {
    DWORD errors = 0;
    COMSTAT status{};
    return ::ClearCommError(handle, &errors, &status) && IsLineError(errors);
}

// Windows' serial driver refuses a second opener of a port, but Wine does
// not; a named object per port keeps the port this program's alone there
// too, in this process and in any other instance of the program. Null when
// it exists already.
HANDLE ClaimPort(const std::string& name) {
    std::string key = "QVM Configurator serial port " + name;
    for (char& c : key)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const HANDLE claim = ::CreateMutexA(nullptr, FALSE, key.c_str());
    if (claim && ::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(claim);
        return nullptr;
    }
    return claim;
}

} // namespace

// Windows keeps no lock files: the exclusive open is the whole claim.
SerialPort::SerialPort() = default;

void SerialPort::ReleaseLock() {
    if (claim_)
        ::CloseHandle(AsHandle(std::exchange(claim_, 0)));
}

std::int32_t SerialPort::OpenPort(const std::string& name, std::int32_t baud, std::uint8_t parity,
                                  std::uint8_t stopBits, std::uint8_t dataBits, std::int32_t replyTimeoutMs) {
    lastOpenError_.clear();
    lastOpenRefusal_ = OpenRefusal::None;
    linkBroken_ = false;
    const HANDLE claim = ClaimPort(name);
    if (!claim)
        return FailOpen(OpenRefusal::InUse, name + ": in use by another program" + kCloseOtherProgram);
    claim_ = reinterpret_cast<std::intptr_t>(claim);
    // Share mode 0: a second opener, in this process or another, is refused.
    const HANDLE handle = ::CreateFileA(DevicePath(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        auto [refusal, reason] = OpenFailureReason(name, ::GetLastError());
        return FailOpen(refusal, std::move(reason));
    }
    PortHandle = reinterpret_cast<std::intptr_t>(handle);

    DCB before{};
    before.DCBlength = sizeof before;
    if (!::GetCommState(handle, &before))
        return FailOpen(OpenRefusal::Unusable,
                        name + ": not a serial port (Windows error " + std::to_string(::GetLastError()) + ")");
    DCB raw = RawLine(before, baud, parity, stopBits, dataBits);
    if (!::SetCommState(handle, &raw))
        return FailOpen(OpenRefusal::Unusable,
                        name + ": line settings refused (Windows error " + std::to_string(::GetLastError()) + ")");

    replyTimeoutMs_ = replyTimeoutMs > 0 ? replyTimeoutMs : 0;
    baud_ = baud;
    COMMTIMEOUTS timeouts = ReplyTimeouts(replyTimeoutMs_);
    if (!::SetCommTimeouts(handle, &timeouts))
        return FailOpen(OpenRefusal::Unusable,
                        name + ": timeouts refused (Windows error " + std::to_string(::GetLastError()) + ")");
    portTimeoutMs_ = replyTimeoutMs_;
    // An error the last program left pending would fail the first read.
    ClearLineErrors(handle);
    DiscardInput();
    return kLinkOk;
}

std::int32_t SerialPort::ClosePort() {
    if (PortHandle == -1)
        return kLinkFailed;
    ::CloseHandle(AsHandle(std::exchange(PortHandle, -1)));
    linkBroken_ = false;
    ReleaseLock();
    return kLinkOk;
}

std::int32_t SerialPort::WritePort(const std::uint8_t* bytes, std::size_t count) {
    if (PortHandle == -1)
        return kLinkNoPort;
    // A write cut short by its timeout still succeeds: the missing reply is
    // what the caller sees.
    DWORD written = 0;
    if (!::WriteFile(AsHandle(PortHandle), bytes, static_cast<DWORD>(count), &written, nullptr))
        return FailTransfer();
    return kLinkOk;
}

std::int32_t SerialPort::ReadPort(std::uint8_t* buffer, std::size_t count) {
    return Receive({buffer, count}, std::chrono::steady_clock::now() + std::chrono::milliseconds(replyTimeoutMs_),
                   lastReadCount_);
}

std::int32_t SerialPort::Receive(std::span<std::uint8_t> into, Deadline deadline, std::size_t& received) {
    received = 0;
    if (PortHandle == -1)
        return kLinkNoPort;
    // The port's read timeout is the time left; it is set again only when
    // that differs from what the port holds, as it rarely does.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const std::int32_t leftMs = static_cast<std::int32_t>(std::clamp<std::int64_t>(left.count(), 0, INT32_MAX));
    if (leftMs != portTimeoutMs_) {
        COMMTIMEOUTS timeouts = ReplyTimeouts(leftMs);
        if (!::SetCommTimeouts(AsHandle(PortHandle), &timeouts))
            return FailTransfer();
        portTimeoutMs_ = leftMs;
    }
    DWORD got = 0;
    const BOOL ok = ::ReadFile(AsHandle(PortHandle), into.data(), static_cast<DWORD>(into.size()), &got, nullptr);
    received = ok ? got : 0;
    // A framing or parity error spoils this reply, not the port.
    if (!ok)
        return ClearLineErrors(AsHandle(PortHandle)) ? kLinkFailed : FailTransfer();
    return received < into.size() ? kLinkShort : kLinkOk;
}

void SerialPort::DiscardInput() {
    if (PortHandle != -1)
        ::PurgeComm(AsHandle(PortHandle), PURGE_RXCLEAR);
}

} // namespace qvm
