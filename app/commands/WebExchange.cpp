#include "WebExchange.h"
#include "SocketInheritance.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/system/system_error.hpp>

#include <exception>
#include <optional>

namespace qvm {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// A configurator's answers are a few kilobytes. Whatever the server sends,
// the exchange holds at most the read buffer (the head, a chunk's header
// with its extensions, or the trailer, each whole before it is parsed) and
// the body so far: under 300 KB.
constexpr std::uint32_t kHeadLimit = 8 * 1024;
constexpr std::size_t kBufferLimit = 16 * 1024;
constexpr std::uint64_t kBodyLimit = 256 * 1024;

// The usual reasons in the same words on every platform (Windows' own texts
// for socket errors are not always there under every language or Wine);
// Boost's what() would carry its source location as well.
std::string Words(const boost::system::error_code& error) {
    namespace e = asio::error;
    if (error == e::connection_refused)
        return "connection refused";
    if (error == e::host_not_found || error == e::host_not_found_try_again)
        return "no such host";
    if (error == e::network_unreachable || error == e::host_unreachable)
        return "no route to the host";
    if (error == e::connection_reset || error == e::eof || error == http::error::partial_message)
        return "the connection was closed";
    if (error == http::error::body_limit)
        return "its answer is larger than " + std::to_string(kBodyLimit / 1024) + " KB";
    if (error == http::error::header_limit || error == http::error::buffer_overflow)
        return "its answer's head, a chunk header or the trailer is larger than " +
               std::to_string(kBufferLimit / 1024) + " KB";
    return error.message();
}

asio::awaitable<Response> Exchange(WebAddress address, Request request) {
    const auto executor = co_await asio::this_coro::executor;
    asio::ip::tcp::resolver resolver(executor);
    const auto endpoints =
        co_await resolver.async_resolve(address.host, std::to_string(address.port), asio::use_awaitable);
    beast::tcp_stream stream(executor);
    co_await stream.async_connect(endpoints, asio::use_awaitable);
    web::KeepFromChildren(stream.socket().native_handle());
    co_await http::async_write(stream, request, asio::use_awaitable);
    beast::flat_buffer buffer(kBufferLimit);
    http::response_parser<http::string_body> parser;
    parser.header_limit(kHeadLimit);
    parser.body_limit(kBodyLimit);
    co_await http::async_read(stream, buffer, parser, asio::use_awaitable);
    beast::error_code ignored;
    stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    co_return parser.release();
}

} // namespace

WebAnswer WebExchange(const WebAddress& address, const std::string& target, const std::string* body,
                      const std::string& cookie, std::chrono::milliseconds timeout) {
    Request request{body ? http::verb::post : http::verb::get, target, 11};
    request.set(http::field::host, address.hostHeader);
    request.set(http::field::user_agent, "qvm-configurator");
    request.set(http::field::connection, "close");
    if (!cookie.empty())
        request.set(http::field::cookie, cookie);
    if (body) {
        request.set(http::field::content_type, "application/x-www-form-urlencoded");
        request.body() = *body;
    }
    request.prepare_payload();

    // The io_context ends with the call: leaving run_for with the exchange
    // unfinished drops its connection.
    asio::io_context io;
    std::optional<Response> response;
    std::exception_ptr failure;
    asio::co_spawn(io, Exchange(address, std::move(request)), [&](std::exception_ptr e, Response r) {
        failure = e;
        if (!e)
            response = std::move(r);
    });
    io.run_for(timeout);
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const boost::system::system_error& e) {
            throw NoWebAnswer(Words(e.code()), false);
        } catch (const std::exception& e) {
            throw NoWebAnswer(e.what(), false);
        }
    }
    if (!response)
        throw NoWebAnswer("no answer within " + std::to_string(timeout.count()) + " ms", true);
    return {static_cast<int>(response->result_int()), std::move(response->body()),
            std::string((*response)[http::field::set_cookie])};
}

} // namespace qvm
