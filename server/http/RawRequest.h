#pragma once

#include "HttpExchange.h"
#include "HttpServer.h"

#include <string_view>
#include <variant>

namespace qvm::web {

// What the server makes of the bytes a client sends before it closes its
// sending side: the request the handler would get, or the status of the
// server's own answer (0: the connection is closed without any answer).
// Parsing, limits and field filling are those of the server itself.
std::variant<HttpRequest, int> ParseRawRequest(std::string_view bytes, const HttpServerOptions& options);

} // namespace qvm::web
