#include "TcpLink.h"

#include "PrintableText.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <array>

namespace qvm {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// A request's write waits as long as a serial port's may.
constexpr std::chrono::milliseconds kSendTimeout{5000};
// The network's share of a reply's time never grows past this, whatever one
// slow connect measured.
constexpr std::chrono::milliseconds kLargestNetworkShare{2000};

} // namespace

// The one thread that waits is the caller's: each operation is started
// asynchronously and the context runs until it ends or its deadline passes,
// when it is cancelled and its handler runs with operation_aborted.
struct TcpLink::Io {
    asio::io_context context{1};
    tcp::socket socket{context};

    // True when the operation ended by itself before the deadline.
    template <typename Cancel>
    bool RunUntil(DeviceLink::Deadline deadline, Cancel cancel) {
        context.restart();
        context.run_until(deadline);
        if (context.stopped())
            return true;
        cancel();
        context.restart();
        context.run();
        return false;
    }
};

TcpLink::TcpLink() : io_(std::make_unique<Io>()) {}

TcpLink::~TcpLink() { Close(); }

bool TcpLink::IsOpen() const { return io_->socket.is_open(); }

LinkKind TcpLink::Kind() const {
    return {LinkKind::Transport::Tcp, 0,
            gateway_.mode == GatewayName::Mode::ModbusTcp ? LinkKind::Framing::ModbusTcp : LinkKind::Framing::Rtu};
}

std::int32_t TcpLink::Open(const GatewayName& gateway, std::chrono::milliseconds connectTimeout,
                           std::chrono::milliseconds replyTimeout) {
    Close();
    gateway_ = gateway;
    broken_ = false;
    lastOpenError_.clear();
    lastRefusal_ = ConnectRefusal::None;
    const std::string name = PrintableText(GatewayText(gateway));
    const auto fail = [&](ConnectRefusal refusal, const std::string& why) {
        boost::system::error_code ignored;
        io_->socket.close(ignored);
        lastRefusal_ = refusal;
        lastOpenError_ = PrintableText("Gateway " + name + ": " + why, kPrintedLineChars);
        return kLinkNoPort;
    };

    const auto started = Clock::now();
    const Deadline deadline = started + connectTimeout;
    tcp::resolver resolver(io_->context);
    boost::system::error_code ec;
    tcp::resolver::results_type endpoints;
    resolver.async_resolve(gateway.host, std::to_string(gateway.port),
                           [&](const boost::system::error_code& e, tcp::resolver::results_type r) {
                               ec = e;
                               endpoints = std::move(r);
                           });
    const auto seconds = std::to_string(std::chrono::ceil<std::chrono::seconds>(connectTimeout).count());
    if (!io_->RunUntil(deadline, [&] { resolver.cancel(); }))
        return fail(ConnectRefusal::NoAnswer,
                    "its name was not found within " + seconds + " s; check the name and the network's DNS");
    if (ec)
        return fail(ConnectRefusal::NoSuchHost,
                    "no such host (" + ec.message() + "); check the name, or give its IP address");

    asio::async_connect(io_->socket, endpoints,
                        [&](const boost::system::error_code& e, const tcp::endpoint&) { ec = e; });
    if (!io_->RunUntil(deadline, [&] {
            boost::system::error_code ignored;
            io_->socket.close(ignored);
        }))
        return fail(ConnectRefusal::NoAnswer, "no answer within " + seconds +
                                                  " s; check that the gateway is on, its address, and that "
                                                  "no firewall drops the port");
    if (ec == asio::error::connection_refused)
        return fail(ConnectRefusal::Refused, "connection refused; check the gateway's TCP port (" +
                                                 std::to_string(gateway.port) + ") and that its server is on");
    if (ec)
        return fail(ConnectRefusal::Failed, "cannot connect (" + ec.message() + "); check the network");
    connectTime_ = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);
    // A request and its reply each cross the network; a round trip measured
    // at the connect, doubled, leaves room for the network's ups and downs.
    networkShare_ = std::min(std::chrono::ceil<std::chrono::milliseconds>(2 * connectTime_), kLargestNetworkShare);
    replyTimeout_ = replyTimeout + networkShare_;
    // Requests are small and each one waits for its reply: none may sit in
    // a buffer waiting for more.
    io_->socket.set_option(tcp::no_delay(true), ec);
    return kLinkOk;
}

bool TcpLink::Reuse(const GatewayName& gateway, std::chrono::milliseconds replyTimeout) {
    if (!Good() || gateway.mode != gateway_.mode || gateway.host != gateway_.host || gateway.port != gateway_.port)
        return false;
    replyTimeout_ = replyTimeout + networkShare_;
    return true;
}

std::int32_t TcpLink::Close() {
    if (!IsOpen())
        return kLinkFailed;
    boost::system::error_code ignored;
    io_->socket.shutdown(tcp::socket::shutdown_both, ignored);
    io_->socket.close(ignored);
    return kLinkOk;
}

std::int32_t TcpLink::Send(std::span<const std::uint8_t> frame) {
    if (!IsOpen())
        return kLinkNoPort;
    if (broken_)
        return kLinkFailed;
    boost::system::error_code ec;
    asio::async_write(io_->socket, asio::buffer(frame.data(), frame.size()),
                      [&](const boost::system::error_code& e, std::size_t) { ec = e; });
    if (!io_->RunUntil(Clock::now() + kSendTimeout, [&] { io_->socket.cancel(ec); }) || ec)
        broken_ = true;
    return broken_ ? kLinkFailed : kLinkOk;
}

std::int32_t TcpLink::Receive(std::span<std::uint8_t> into, Deadline deadline, std::size_t& received) {
    received = 0;
    if (!IsOpen())
        return kLinkNoPort;
    if (broken_)
        return kLinkFailed;
    boost::system::error_code ec;
    asio::async_read(io_->socket, asio::buffer(into.data(), into.size()),
                     [&](const boost::system::error_code& e, std::size_t n) {
                         ec = e;
                         received = n;
                     });
    if (!io_->RunUntil(deadline, [&] {
            boost::system::error_code ignored;
            io_->socket.cancel(ignored);
        }))
        return kLinkShort;
    if (ec) {
        // The gateway closed or reset the connection: it is gone until reopened.
        broken_ = true;
        return kLinkFailed;
    }
    return kLinkOk;
}

void TcpLink::DiscardInput() {
    if (!IsOpen() || broken_)
        return;
    std::array<std::uint8_t, 256> sink{};
    boost::system::error_code ec;
    while (io_->socket.available(ec) > 0 && !ec)
        io_->socket.read_some(asio::buffer(sink), ec);
}

} // namespace qvm
