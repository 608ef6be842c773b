// What the serial port does alike on every platform; the platform's own
// calls are in SerialPortPosix.cpp and SerialPortWin32.cpp.
#include "SerialPort.h"

#include "PrintableText.h"

namespace qvm {

SerialPort::SerialPort(std::vector<std::filesystem::path> lockFolders) : lockFolders_(std::move(lockFolders)) {}

SerialPort::~SerialPort() { ClosePort(); }

// A port that opened but cannot serve (-1) is told apart from one that did
// not open (-3).
std::int32_t SerialPort::FailOpen(OpenRefusal refusal, std::string reason) {
    ClosePort();
    ReleaseLock();
    // It names the port and may name another program: neither is ours to trust.
    lastOpenError_ = PrintableText(reason, kPrintedLineChars);
    lastOpenRefusal_ = refusal;
    return refusal == OpenRefusal::Unusable ? kLinkFailed : kLinkNoPort;
}

std::int32_t SerialPort::FailTransfer() {
    linkBroken_ = true;
    return kLinkFailed;
}

} // namespace qvm
