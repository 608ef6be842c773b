#pragma once

#include "DeviceLink.h"
#include "SerialPort.h"
#include "TcpLink.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qvm {

// The link a port name names: a serial port (/dev/ttyUSB0, COM5) or a
// network gateway (GatewayName.h). Opening it by name is the one place
// where the kinds differ; the framing, the worker, the search and the
// commands above it are the same for all. A gateway takes no line
// settings (it sets its serial side itself), and its reply timeout adds
// the network's share.
//
// One connection per gateway: closing the port keeps a gateway's connection
// while it is good, and opening the same gateway again takes it up with the
// new reply timeout (a transparent gateway hands the line's bytes to every
// connection it has, so a second one, or one it has not yet let go, could
// take this one's replies). Opening another port, or a connection that
// failed, closes it.
//
// A gateway that could not be connected to is not tried again at once:
// after each failed connect the next waits longer (kGatewayRetryPauses), and
// an open within that pause fails at once with the same reason, so that a
// worker reopening every cycle does not hammer a gateway that is down. A
// connect that succeeds starts the pauses again from the first.
class PortLink final : public DeviceLink {
public:
    // The serial port's lock folders, as SerialPort takes them.
    PortLink() = default;
    explicit PortLink(std::vector<std::filesystem::path> lockFolders) : serial_(std::move(lockFolders)) {}

    // The clock the pauses between connects are measured with; tests hand in their own.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    void SetClock(Clock now) { now_ = std::move(now); }

    // As SerialPort::OpenPort, for either kind: 0, -3 when it does not open
    // (a gateway's name that does not parse, or no connection), -1 when a
    // serial port opened but cannot be configured.
    std::int32_t OpenPort(const std::string& name, std::int32_t baud, std::uint8_t parity, std::uint8_t stopBits,
                          std::uint8_t dataBits, std::int32_t replyTimeoutMs);
    // -1 when nothing is open, else closes it (a gateway's connection is
    // kept, see above) and returns 0.
    std::int32_t ClosePort();
    // ClosePort, and a gateway's connection with it: before the same
    // gateway is opened in its other mode, which it may serve only once the
    // first connection is gone.
    std::int32_t ClosePortAndConnection();

    // Why the last OpenPort failed, for the log, with what to do ("" after
    // success); for a gateway the kind is always Missing.
    const std::string& LastOpenError() const { return lastOpenError_; }
    OpenRefusal LastOpenRefusal() const { return lastOpenRefusal_; }
    // The gateway's connection, for what only it knows.
    const TcpLink& Gateway() const { return tcp_; }
    // The last OpenPort of a gateway failed without trying: its pause after
    // a failed connect had not passed.
    bool WaitedOut() const { return waitedOut_; }
    // For the log after a gateway's connect: that it answered, and what to
    // check when no device answers through it; "" for a serial port.
    std::string ConnectedText() const;

    bool IsOpen() const override { return open_ != nullptr && open_->IsOpen(); }
    LinkKind Kind() const override { return open_ ? open_->Kind() : LinkKind{}; }
    std::chrono::milliseconds ReplyTimeout() const override {
        return open_ ? open_->ReplyTimeout() : std::chrono::milliseconds(0);
    }
    std::int32_t Send(std::span<const std::uint8_t> frame) override { return Link().Send(frame); }
    std::int32_t Receive(std::span<std::uint8_t> into, Deadline deadline, std::size_t& received) override {
        return Link().Receive(into, deadline, received);
    }
    void DiscardInput() override { Link().DiscardInput(); }

private:
    // With nothing open the serial port answers, as it does without a port.
    DeviceLink& Link() { return open_ ? *open_ : static_cast<DeviceLink&>(serial_); }

    std::int32_t OpenGateway(const std::string& name, std::int32_t replyTimeoutMs);

    SerialPort serial_;
    TcpLink tcp_;
    DeviceLink* open_ = nullptr;
    Clock now_ = [] { return std::chrono::steady_clock::now(); };
    std::string failedGateway_; // the gateway whose connects fail, and since when
    int failedConnects_ = 0;
    std::chrono::steady_clock::time_point nextConnect_{};
    bool waitedOut_ = false;
    std::string lastOpenError_;
    OpenRefusal lastOpenRefusal_ = OpenRefusal::None;
};

// How long a connect to a gateway may take, its name's look-up included.
inline constexpr std::chrono::milliseconds kGatewayConnectTimeout{3000};
// The pause after the first, second, ... failed connect to a gateway before
// the next is tried; the last one stays. A restarted gateway is back within
// the pause in effect.
inline constexpr std::array<std::chrono::seconds, 4> kGatewayRetryPauses{
    std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(4), std::chrono::seconds(8)};

} // namespace qvm
