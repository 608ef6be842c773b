#pragma once

#include "HttpExchange.h"
#include "HttpServerError.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qvm::web {

// The request handler: fills the response. An exception that escapes it is
// answered with 500 and the exception's message; memory running out
// (std::bad_alloc) closes the connection unanswered and is logged instead.
// Called on the server's threads, for two requests at once at times.
using RequestHandler = std::function<void(const HttpRequest&, HttpResponse&)>;

// Takes a line for the program's log; called on the server's threads.
using ServerLog = std::function<void(const std::string&)>;

struct HttpServerOptions {
    std::string listenAddress = "127.0.0.1";
    std::uint16_t port = 80; // 0: any free port (see HttpServer::Port)
    int maxConnections = 5;  // being read, handled or answered; a further connection is accepted and closed at once
    // Connections the system holds until the server takes them: a burst of
    // one peer's connections must not leave a browser's waiting for the
    // system to try again a second later.
    int listenBacklog = 128;
    std::chrono::milliseconds readDeadline{10000};  // for the whole request
    // On a network listen (an address that is not a loopback one), where
    // anybody may connect: there are more places, one peer (an IPv4
    // address, an IPv6 /64: PeerKey) holds at most a few of them, its
    // further connections waiting unread until one of its own is free (as a
    // browser's parallel connections do), and a connection must send its
    // whole request head within the head deadline. So a few peers that send
    // slowly cannot keep a browser elsewhere out. On loopback a browser may
    // take every place.
    int maxNetworkConnections = 64;
    // Whether the network listen's rules apply; unset: whenever the listen
    // address is not a loopback one. Set, a test or benchmark can have them
    // on a loopback address.
    std::optional<bool> networkRules{};
    int maxConnectionsPerPeer = 2;
    std::chrono::milliseconds headDeadline{5000};
    std::chrono::milliseconds writeDeadline{30000}; // for the whole answer: a client that stops reading is cut
    std::size_t maxHeaderBytes = 8192;              // beyond: 431
    std::size_t maxBodyBytes = 8192;                // beyond: 413
    // A failure on a server thread that no answer can carry (memory running
    // out) closes its connection and is reported here; the server goes on.
    ServerLog log{}; // empty: not reported
    // Called about once a second on a server thread while the server runs;
    // empty: never.
    std::function<void()> everySecond{};
};

// HTTP/1.1 on one address and port: one request per connection, then close;
// "Server: WebServerZantor" and "X-Content-Type-Options: nosniff" on every
// answer. A connection holds at most the head and body limits and a little
// more in memory, whatever the client sends. Its parts: this listener, the
// connection (HttpConnection), the places connections are served in
// (ServingPlaces), and the conversion between Beast's messages and the
// handler's fields (HttpMessages).
class HttpServer {
public:
    HttpServer(HttpServerOptions options, RequestHandler handler);
    ~HttpServer(); // stops
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and starts serving on background threads; throws HttpServerError.
    void Start();
    // Stops accepting and ends the open connections; waits for the threads,
    // so it must not be called from the handler.
    void Stop();
    // The port listened on, also when the options asked for any free one.
    std::uint16_t Port() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace qvm::web
