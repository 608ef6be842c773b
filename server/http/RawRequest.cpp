// The server's reading of one request without a socket: the fuzzer's and the
// benchmark's way in.
#include "RawRequest.h"
#include "HttpMessages.h"

#include <boost/asio/buffer.hpp>

namespace qvm::web {

namespace beast = boost::beast;
namespace http = beast::http;

std::variant<HttpRequest, int> ParseRawRequest(std::string_view bytes, const HttpServerOptions& options) {
    RequestParser parser;
    ApplyLimits(parser, options);
    beast::error_code error;
    while (!parser.is_done()) {
        const auto used = parser.put(boost::asio::buffer(bytes.data(), bytes.size()), error);
        bytes.remove_prefix(used);
        if (error == http::error::need_more) // more than the server's buffer holds would be needed
            error = bytes.size() >= BufferLimit(options) ? beast::error_code(http::error::buffer_overflow)
                                                         : beast::error_code();
        if (!error && used == 0 && !parser.is_done()) { // no more bytes come: the client has closed
            if (parser.got_some())
                parser.put_eof(error);
            if (!error && !parser.is_done())
                error = parser.got_some() ? http::error::partial_message : http::error::end_of_stream;
        }
        if (error)
            return StatusForReadFailure(error).value_or(0);
    }
    return ToHttpRequest(parser.release());
}

} // namespace qvm::web
