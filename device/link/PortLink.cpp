/*
 * Opens a port by name, either as a serial port or as a gateway connection, and routes the
 * DeviceLink calls to whichever is open through open_. Opening a serial port closes any kept
 * gateway connection. Opening a gateway first takes up the kept connection; failing that, it
 * honours the pause after failed connects before connecting anew. open_ is set only on success, so
 * a failed open leaves nothing open.
 */
#include "PortLink.h"

#include "PrintableText.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <variant>

namespace qvm {

std::int32_t PortLink::OpenPort(const std::string& name, std::int32_t baud, std::uint8_t parity, std::uint8_t stopBits,
                                std::uint8_t dataBits, std::int32_t replyTimeoutMs) {
    // Clears open_ before the attempt, while a good gateway connection stays for Reuse below.
    ClosePort();
    waitedOut_ = false;
    std::int32_t rc = kLinkOk;
    if (!IsGatewayName(name)) {
        // A serial port replaces any kept gateway connection.
        tcp_.Close();
        rc = serial_.OpenPort(name, baud, parity, stopBits, dataBits, replyTimeoutMs);
        // Copied so that LastOpenError and LastOpenRefusal answer for either kind.
        lastOpenError_ = serial_.LastOpenError();
        lastOpenRefusal_ = serial_.LastOpenRefusal();
        if (rc == kLinkOk)
            open_ = &serial_;
        return rc;
    }
    rc = OpenGateway(name, replyTimeoutMs);
    lastOpenRefusal_ = rc == kLinkOk ? OpenRefusal::None : OpenRefusal::Missing;
    if (rc == kLinkOk)
        open_ = &tcp_;
    return rc;
}

std::int32_t PortLink::OpenGateway(const std::string& name, std::int32_t replyTimeoutMs) {
    const auto gateway = ParseGatewayName(name);
    if (const auto* why = std::get_if<std::string>(&gateway)) {
        lastOpenError_ = *why;
        return kLinkNoPort;
    }
    // The kept connection is tried before the pause check, so a live connection is never held
    // back.
    if (tcp_.Reuse(std::get<GatewayName>(gateway), std::chrono::milliseconds(replyTimeoutMs))) {
        lastOpenError_.clear();
        return kLinkOk;
    }
    const auto now = now_();
    // Only the gateway that failed waits; a different name connects at once.
    waitedOut_ = name == failedGateway_ && now < nextConnect_;
    if (waitedOut_)
        return kLinkNoPort; // with the reason of the connect that failed
    const std::int32_t rc =
        tcp_.Open(std::get<GatewayName>(gateway), kGatewayConnectTimeout, std::chrono::milliseconds(replyTimeoutMs));
    lastOpenError_ = tcp_.LastOpenError();
    if (rc == kLinkOk) {
        failedGateway_.clear();
        failedConnects_ = 0;
        return rc;
    }
    // A different gateway starts its pauses from the first.
    if (name != failedGateway_)
        failedConnects_ = 0;
    failedGateway_ = name;
    // Clamped to the last pause: failures 1, 2, 3 wait 1, 2, 4 s, and the fourth and every later
    // one 8 s.
    const std::size_t step =
        std::min<std::size_t>(static_cast<std::size_t>(failedConnects_), kGatewayRetryPauses.size() - 1);
    ++failedConnects_;
    // now_ is read again, so the pause runs from the end of the failed connect, not its start.
    nextConnect_ = now_() + kGatewayRetryPauses[step];
    return rc;
}

std::string PortLink::ConnectedText() const {
    if (open_ != &tcp_)
        return "";
    char took[32];
    // Milliseconds with one decimal place.
    std::snprintf(took, sizeof took, "%.1f", std::chrono::duration<double, std::milli>(tcp_.ConnectTime()).count());
    return "Connected to " + PrintableText(GatewayText(tcp_.Name())) + " (" + ModeText(tcp_.Name().mode) + ") in " +
           took + " ms; when no device answers through it, check the mode (tcp:// or rtu-tcp://), the line " +
           "settings set in the gateway, and the address";
}

std::int32_t PortLink::ClosePortAndConnection() {
    const std::int32_t rc = ClosePort();
    tcp_.Close();
    return rc;
}

std::int32_t PortLink::ClosePort() {
    // With nothing open, this returns -1 and leaves the kept connection as it is.
    if (!open_)
        return kLinkFailed;
    // open_ is cleared before closing, so a failing close still leaves nothing open.
    DeviceLink* const open = std::exchange(open_, nullptr);
    if (open != &tcp_)
        return serial_.ClosePort();
    // A connection that failed is of no further use; a good one is kept.
    if (!tcp_.Good())
        tcp_.Close();
    return kLinkOk;
}

} // namespace qvm
