#pragma once

#include "DeviceLink.h"
#include "GatewayName.h"

#include <chrono>
#include <memory>
#include <string>

namespace qvm {

// Why a connection to a gateway failed, for the callers that act on the kind.
enum class ConnectRefusal {
    None,
    NoSuchHost, // the name does not resolve
    Refused,    // the host answered that nothing listens on the port
    NoAnswer,   // nothing answered within the connect time
    Failed,     // any other network failure
};

// One TCP connection to a gateway (Boost.Asio; Winsock on Windows). Each
// wait has a deadline: the connect (the name's look-up included), every
// send and every receive. As a DeviceLink it is a TCP stream speaking the
// framing of the gateway's mode. A transfer that fails on the network (the
// gateway closed or reset the connection) fails every later one too, until
// the link is closed. Not thread-safe: the worker thread is its only user.
class TcpLink final : public DeviceLink {
public:
    TcpLink();
    ~TcpLink() override;
    TcpLink(const TcpLink&) = delete;
    TcpLink& operator=(const TcpLink&) = delete;

    // Connects within connectTimeout. The reply timeout is replyTimeout plus
    // the network's share, twice the connect's round trip. 0 on success,
    // -3 when it did not connect (LastOpenError says why, and what to do).
    std::int32_t Open(const GatewayName& gateway, std::chrono::milliseconds connectTimeout,
                      std::chrono::milliseconds replyTimeout);
    // -1 when no connection is open, else closes it and returns 0.
    std::int32_t Close();
    // The connection is still good for gateway (the same mode, host and
    // port, and no transfer failed): it is kept, with a new reply timeout
    // (and the network's share measured at its connect).
    bool Reuse(const GatewayName& gateway, std::chrono::milliseconds replyTimeout);
    // Open, and no transfer has failed.
    bool Good() const { return IsOpen() && !broken_; }

    const std::string& LastOpenError() const { return lastOpenError_; }
    ConnectRefusal LastRefusal() const { return lastRefusal_; }
    // How long the last connect took: one round trip on the network.
    std::chrono::microseconds ConnectTime() const { return connectTime_; }
    // The gateway last opened.
    const GatewayName& Name() const { return gateway_; }

    bool IsOpen() const override;
    LinkKind Kind() const override;
    std::chrono::milliseconds ReplyTimeout() const override { return replyTimeout_; }
    std::int32_t Send(std::span<const std::uint8_t> frame) override;
    std::int32_t Receive(std::span<std::uint8_t> into, Deadline deadline, std::size_t& received) override;
    void DiscardInput() override;

private:
    struct Io;
    std::unique_ptr<Io> io_;
    GatewayName gateway_;
    std::chrono::milliseconds replyTimeout_{0};
    std::chrono::milliseconds networkShare_{0};
    std::chrono::microseconds connectTime_{0};
    bool broken_ = false;
    std::string lastOpenError_;
    ConnectRefusal lastRefusal_ = ConnectRefusal::None;
};

} // namespace qvm
