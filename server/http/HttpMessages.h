#pragma once

// Between Beast's messages and the handler's HttpRequest and HttpResponse:
// what the server's listener, its connections and the raw-request entry
// share, and nothing of sockets.
#include "HttpExchange.h"
#include "HttpServer.h"

#include <boost/beast/core/error.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <cstddef>
#include <optional>
#include <variant>

namespace qvm::web {

using RequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;
using TextAnswer = boost::beast::http::response<boost::beast::http::string_body>;
using FileAnswer = boost::beast::http::response<boost::beast::http::file_body>;
using HeadAnswer = boost::beast::http::response<boost::beast::http::empty_body>; // the header alone, for HEAD
using Answer = std::variant<std::monostate, TextAnswer, FileAnswer, HeadAnswer>;

// The request as the handler gets it, or the status of the server's own
// answer: 405 for a known method the program does not serve, 501 for an
// unknown one, 400 for a target it cannot read or a doubled safety header.
std::variant<HttpRequest, int> ToHttpRequest(boost::beast::http::request<boost::beast::http::string_body>&& message);

// The options' head and body limits on a parser.
void ApplyLimits(RequestParser& parser, const HttpServerOptions& options);

// The most a connection keeps of what it has read and not yet parsed. The
// parser's own limits leave out chunk-size lines and trailers, which it
// holds whole until their line ends.
std::size_t BufferLimit(const HttpServerOptions& options);

// The status of the answer to a request that could not be read; nothing when
// the client left or went silent, which is answered by closing.
std::optional<int> StatusForReadFailure(const boost::beast::error_code& error);

// The server's own answer to a request the handler never sees.
Answer LayerAnswer(int status);

struct HandledAnswer {
    Answer answer;
    std::chrono::milliseconds delay{0}; // as the handler asked
};

// The handler's answer, or the failure that escaped it; memory running out
// (std::bad_alloc) is thrown on, a failure of the server.
HandledAnswer HandlerAnswer(const RequestHandler& handler, const HttpRequest& request);

} // namespace qvm::web
