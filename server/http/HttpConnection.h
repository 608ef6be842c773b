#pragma once

#include "HttpServer.h"
#include "ServingPlaces.h"

#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <chrono>

namespace qvm::web {

// What all connections of one server share: read-only but for the places.
struct ServerShared {
    HttpServerOptions options;
    RequestHandler handler;
    // The head deadline in force: shorter on a network listen.
    std::chrono::milliseconds headDeadline{0};
    mutable ServingPlaces places;
    mutable std::atomic<int> heldBack{0};
};

// Serves one accepted connection, in the place it took, on a strand of its
// own: reads one request within the deadlines, answers it, shuts the sending
// side, drops what still comes, closes. The server outlives its connections.
void ServeConnection(boost::asio::ip::tcp::socket&& socket, const ServerShared& server, ServingPlace&& place);

} // namespace qvm::web
