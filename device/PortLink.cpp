/*
 * Opens a port by name as either the serial port or the TCP gateway connection, records why an
 * open failed, and remembers in open_ which of the two now carries traffic. ClosePort closes only
 * that one.
 */
#include "PortLink.h"

#include <utility>
#include <variant>

namespace qvm {

std::int32_t PortLink::OpenPort(const std::string& name, std::int32_t baud, std::uint8_t parity,
                                std::uint8_t stopBits, std::uint8_t dataBits, std::int32_t replyTimeoutMs) {
    // Whatever was open is closed first, so open_ never points at a link left over from an earlier
    // name.
    ClosePort();
    std::int32_t rc = kLinkOk;
    if (!IsGatewayName(name)) {
        rc = serial_.OpenPort(name, baud, parity, stopBits, dataBits, replyTimeoutMs);
        lastOpenError_ = serial_.LastOpenError();
        lastOpenRefusal_ = serial_.LastOpenRefusal();
        if (rc == kLinkOk)
            open_ = &serial_;
        return rc;
    }
    const auto gateway = ParseGatewayName(name);
    if (const auto* why = std::get_if<std::string>(&gateway)) {
        lastOpenError_ = *why;
        rc = kLinkNoPort;
    } else {
        rc = tcp_.Open(std::get<GatewayName>(gateway), kGatewayConnectTimeout,
                       std::chrono::milliseconds(replyTimeoutMs));
        lastOpenError_ = tcp_.LastOpenError();
    }
    // Any gateway failure, whether a bad name or no connection, is reported as Missing.
    lastOpenRefusal_ = rc == kLinkOk ? OpenRefusal::None : OpenRefusal::Missing;
    if (rc == kLinkOk)
        open_ = &tcp_;
    return rc;
}

std::int32_t PortLink::ClosePort() {
    if (!open_)
        return kLinkFailed;
    DeviceLink* const open = std::exchange(open_, nullptr);
    return open == &tcp_ ? tcp_.Close() : serial_.ClosePort();
}

} // namespace qvm
