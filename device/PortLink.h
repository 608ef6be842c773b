#pragma once

#include "DeviceLink.h"
#include "SerialPort.h"
#include "TcpLink.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qvm {

// The link a port name names: a serial port (/dev/ttyUSB0, COM5) or a
// network gateway (GatewayName.h). Opening it by name is the one place
// where the kinds differ; the framing, the worker, the search and the
// commands above it are the same for all. A gateway takes no line
// settings (it sets its serial side itself), and its reply timeout adds
// the network's share.
class PortLink final : public DeviceLink {
public:
    // The serial port's lock folders, as SerialPort takes them.
    PortLink() = default;
    explicit PortLink(std::vector<std::filesystem::path> lockFolders) : serial_(std::move(lockFolders)) {}

    // As SerialPort::OpenPort, for either kind: 0, -3 when it does not open
    // (a gateway's name that does not parse, or no connection), -1 when a
    // serial port opened but cannot be configured.
    std::int32_t OpenPort(const std::string& name, std::int32_t baud, std::uint8_t parity, std::uint8_t stopBits,
                          std::uint8_t dataBits, std::int32_t replyTimeoutMs);
    // -1 when nothing is open, else closes it and returns 0.
    std::int32_t ClosePort();

    // Why the last OpenPort failed, for the log, with what to do ("" after
    // success); for a gateway the kind is always Missing.
    const std::string& LastOpenError() const { return lastOpenError_; }
    OpenRefusal LastOpenRefusal() const { return lastOpenRefusal_; }
    // The gateway's connection, for what only it knows.
    const TcpLink& Gateway() const { return tcp_; }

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

    SerialPort serial_;
    TcpLink tcp_;
    DeviceLink* open_ = nullptr;
    std::string lastOpenError_;
    OpenRefusal lastOpenRefusal_ = OpenRefusal::None;
};

// How long a connect to a gateway may take, its name's look-up included.
inline constexpr std::chrono::milliseconds kGatewayConnectTimeout{3000};

} // namespace qvm
