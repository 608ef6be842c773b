/*
 * Runs a WebFront on a real HTTP server for tests and sends it requests over fresh loopback
 * connections.
 */
#include "WebFrontServer.h"

namespace qvm::web {

// front_ uses device.roster, writes and link, which are declared before it and so are already
// built. Port 0 lets the server pick a free port, and the handler reaches front_ through this.
WebFrontServer::WebFrontServer(WebFrontSettings settings, const std::string& listenAddress)
    : front_(device.roster, writes, link, std::move(settings)),
      server_(HttpServerOptions{.listenAddress = listenAddress, .port = 0},
              [this](const HttpRequest& request, HttpResponse& response) { front_.Handle(request, response); }) {
    // The server starts only after both members exist, so no request reaches a half-built front.
    server_.Start();
}

test::HttpAnswer WebFrontServer::Send(std::string_view method, std::string_view target, const Headers& headers,
                                      std::string_view body) {
    return SendRaw(test::RequestBytes(method, target, headers, body));
}

test::HttpAnswer WebFrontServer::Get(std::string_view target, const Headers& headers) {
    return Send("GET", target, headers);
}

test::HttpAnswer WebFrontServer::PostForm(std::string_view target, std::string_view form, Headers headers) {
    // The header goes onto this call's own copy of the headers.
    headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    return Send("POST", target, headers, form);
}

test::HttpAnswer WebFrontServer::SendRaw(std::string_view bytes) {
    return test::Exchange(server_.Port(), bytes, "127.0.0.1", clientAddress);
}

std::uint16_t WebFrontServer::Port() const { return server_.Port(); }

} // namespace qvm::web
