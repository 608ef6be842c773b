// What the serial port does alike on every platform; the platform's own
// calls are in SerialPortPosix.cpp and SerialPortWin32.cpp.
#include "SerialPort.h"

namespace qvm {

SerialPort::SerialPort(std::vector<std::filesystem::path> lockFolders) : lockFolders_(std::move(lockFolders)) {}

SerialPort::~SerialPort() { ClosePort(); }

std::int32_t SerialPort::FailOpen(std::int32_t code, std::string reason) {
    ClosePort();
    ReleaseLock();
    lastOpenError_ = std::move(reason);
    return code;
}

std::int32_t SerialPort::FailTransfer() {
    linkBroken_ = true;
    return kLinkFailed;
}

} // namespace qvm
