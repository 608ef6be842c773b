// The listener, after Beast's asynchronous server example: it accepts on
// its strand and offers each connection to the serving places, which start
// it (HttpConnection) or park it; the server's threads run them all.
#include "HttpServer.h"
#include "HttpConnection.h"
#include "SocketInheritance.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/error.hpp>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qvm::web {
namespace {

namespace beast = boost::beast;
namespace net = boost::asio;
using tcp = net::ip::tcp;

constexpr int kThreadCount = 2;
// Accepting fails when descriptors or memory run out; pausing keeps the
// acceptor from spinning until some are free again.
constexpr auto kAcceptRetryPause = std::chrono::milliseconds(50);

// The client's address as text, an IPv4 one also when it came over IPv6.
std::string PeerAddressOf(const tcp::socket& socket) {
    beast::error_code error;
    auto address = socket.remote_endpoint(error).address();
    if (error)
        return {};
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
    return address.to_string();
}

} // namespace

class HttpServer::Impl {
public:
    Impl(HttpServerOptions options, RequestHandler handler)
        : shared_{std::move(options), std::move(handler), {}, {}, {0}} {}

    void Start() {
        if (io_)
            return;
        const auto& options = shared_.options;
        beast::error_code error;
        const auto address = net::ip::make_address(options.listenAddress, error);
        if (error)
            throw HttpServerError("Cannot listen on \"" + options.listenAddress +
                                  "\": not an IP address; give one such as 127.0.0.1 or ::1.");
        auto io = std::make_unique<net::io_context>(kThreadCount);
        tcp::acceptor acceptor(net::make_strand(*io));
        if (const auto failure = Listen(acceptor, tcp::endpoint(address, options.port), options.listenBacklog))
            throw HttpServerError::CannotListen(options.listenAddress, options.port, failure);

        port_ = acceptor.local_endpoint().port();
        const bool network = options.networkRules.value_or(!address.is_loopback());
        shared_.headDeadline = network ? std::min(options.headDeadline, options.readDeadline) : options.readDeadline;
        shared_.places.Open(network ? options.maxNetworkConnections : options.maxConnections,
                            network ? options.maxConnectionsPerPeer : 0,
                            [this](tcp::socket&& socket, ServingPlace&& place) {
                                ServeConnection(std::move(socket), shared_, std::move(place));
                            });
        io_ = std::move(io);
        acceptor_.emplace(std::move(acceptor));
        acceptPause_.emplace(acceptor_->get_executor());
        Accept();
        if (options.everySecond) {
            secondTimer_.emplace(net::make_strand(*io_));
            EverySecond();
        }
        for (int i = 0; i < kThreadCount; ++i)
            threads_.emplace_back([this] { Run(); });
    }

    void Stop() {
        if (!io_)
            return;
        io_->stop();
        for (auto& thread : threads_)
            thread.join();
        threads_.clear();
        shared_.places.Close();
        secondTimer_.reset();
        acceptPause_.reset();
        acceptor_.reset();
        io_.reset(); // drops the pending operations and with them the open connections
    }

    std::uint16_t Port() const { return port_; }

private:
    static std::error_code Listen(tcp::acceptor& acceptor, const tcp::endpoint& endpoint, int backlog) {
        beast::error_code error;
        acceptor.open(endpoint.protocol(), error);
        if (!error)
            error = KeepFromChildren(acceptor.native_handle());
#ifndef _WIN32
        // Listening again at once after a restart, past the last connections'
        // TIME_WAIT. Windows allows that anyway, and there SO_REUSEADDR would
        // let this server share a port another program listens on.
        if (!error)
            acceptor.set_option(net::socket_base::reuse_address(true), error);
#endif
        if (!error)
            acceptor.bind(endpoint, error);
        if (!error)
            acceptor.listen(backlog, error);
        return error;
    }

    // Serves on this thread until Stop. A failure that escapes a handler
    // (memory running out) ends that handler alone: the connection it held
    // closes as the handler goes, and the thread serves on.
    void Run() {
        for (;;) {
            try {
                io_->run();
                return;
            } catch (const std::exception& failure) {
                Report(failure.what());
            } catch (...) {
                Report("unknown failure");
            }
        }
    }

    void Report(const char* failure) const noexcept {
        if (!shared_.options.log)
            return;
        try {
            shared_.options.log(std::string("Web server: ") + failure + "; its connection was closed");
        } catch (...) {
            // Memory still short: the line is lost, the server goes on.
        }
    }

    void EverySecond() {
        secondTimer_->expires_after(std::chrono::seconds(1));
        secondTimer_->async_wait([this](beast::error_code error) {
            if (error)
                return;
            EverySecond(); // first: a call that fails stops none to come
            shared_.options.everySecond();
        });
    }

    void Accept() { acceptor_->async_accept(net::make_strand(*io_), beast::bind_front_handler(&Impl::OnAccept, this)); }

    void OnAccept(beast::error_code error, tcp::socket socket) {
        if (error == net::error::operation_aborted)
            return;
        if (error) {
            acceptPause_->expires_after(kAcceptRetryPause);
            acceptPause_->async_wait([this](beast::error_code paused) {
                if (!paused)
                    Accept();
            });
            return;
        }
        // Waiting for the next client first keeps the server accepting should
        // serving this one fail.
        Accept();
        if (KeepFromChildren(socket.native_handle()))
            return; // it closes unanswered rather than reach a child
        // Beyond the limit the socket closes as it goes out of scope: no answer.
        std::string peer = PeerAddressOf(socket);
        shared_.places.Offer(std::move(socket), std::move(peer));
    }

    ServerShared shared_;
    std::unique_ptr<net::io_context> io_;
    std::optional<tcp::acceptor> acceptor_;
    std::optional<net::steady_timer> acceptPause_;
    std::optional<net::steady_timer> secondTimer_;
    std::vector<std::thread> threads_;
    std::uint16_t port_ = 0;
};

HttpServer::HttpServer(HttpServerOptions options, RequestHandler handler)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(handler))) {}

HttpServer::~HttpServer() { Stop(); }

void HttpServer::Start() { impl_->Start(); }

void HttpServer::Stop() { impl_->Stop(); }

std::uint16_t HttpServer::Port() const { return impl_->Port(); }

} // namespace qvm::web
