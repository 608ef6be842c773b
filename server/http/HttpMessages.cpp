// From a parsed request to the handler's HttpRequest, and from the handler's
// HttpResponse to the answer on the wire.
#include "HttpMessages.h"
#include "HexDigit.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace qvm::web {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;

constexpr std::string_view kServerName = "WebServerZantor";
// Room in a connection's buffer beyond the head and body limits, for the
// framing of a chunked body.
constexpr std::size_t kBufferSlack = 1024;

std::string UpperCase(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

// The path with its percent escapes undone; nothing for an incomplete or
// non-hex escape and for an escaped NUL, which no file name can hold.
std::optional<std::string> DecodePath(std::string_view path) {
    std::string decoded;
    decoded.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            decoded += path[i];
            continue;
        }
        if (i + 2 >= path.size())
            return std::nullopt;
        const int high = HexDigitValue(path[i + 1]);
        const int low = HexDigitValue(path[i + 2]);
        if (high < 0 || low < 0 || high + low == 0)
            return std::nullopt;
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

struct TargetParts {
    std::string_view authority; // only in the absolute form, where it stands for Host
    std::string_view path;
    std::string_view query;
};

// Splits "/path?query" or the absolute form "http://authority/path?query";
// nothing for any other form ("*", "host:port").
std::optional<TargetParts> SplitTarget(std::string_view target) {
    TargetParts parts;
    if (const auto queryStart = target.find('?'); queryStart != std::string_view::npos) {
        parts.query = target.substr(queryStart + 1);
        target = target.substr(0, queryStart);
    }
    if (!target.starts_with('/')) {
        const auto schemeEnd = target.find("://");
        if (schemeEnd == std::string_view::npos)
            return std::nullopt;
        const auto scheme = target.substr(0, schemeEnd);
        if (!beast::iequals(scheme, "http") && !beast::iequals(scheme, "https"))
            return std::nullopt;
        target.remove_prefix(schemeEnd + 3);
        const auto pathStart = target.find('/');
        parts.authority = target.substr(0, pathStart);
        target = pathStart == std::string_view::npos ? std::string_view("/") : target.substr(pathStart);
        if (parts.authority.empty())
            return std::nullopt;
    }
    parts.path = target;
    return parts;
}

// Whether the body is a form: the media type, without its parameters,
// compared in any letter case.
bool IsFormBody(std::string_view contentType) {
    auto mediaType = contentType.substr(0, contentType.find(';'));
    const auto first = mediaType.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return false;
    mediaType = mediaType.substr(first, mediaType.find_last_not_of(" \t") - first + 1);
    return beast::iequals(mediaType, "application/x-www-form-urlencoded");
}

// The headers the safety checks read. Each must come once at most: with two,
// the checks could pass on one value while something else reads the other.
constexpr http::field kSingleFields[] = {http::field::host, http::field::origin, http::field::sec_fetch_site};

bool SomeFieldDoubled(const http::request<http::string_body>& message) {
    return std::any_of(std::begin(kSingleFields), std::end(kSingleFields),
                       [&message](http::field field) { return message.count(field) > 1; });
}

// "404 Not Found"; the number alone for a status without a known reason.
std::string StatusText(unsigned status) {
    const auto known = http::int_to_status(status);
    std::string text = std::to_string(status);
    if (known != http::status::unknown)
        text.append(" ").append(http::obsolete_reason(known));
    return text;
}

// The program's type with its charset; when it set none, HTML in its
// charset or UTF-8.
std::string ContentTypeOf(const HttpResponse& response) {
    if (response.ContentType.empty())
        return "text/html; charset=" + (response.CharSet.empty() ? std::string("utf-8") : response.CharSet);
    if (response.CharSet.empty())
        return response.ContentType;
    return response.ContentType + "; charset=" + response.CharSet;
}

// Content-Length as the program declared it, which must be the body's.
template <class Body>
Answer WithLength(http::response<Body>&& message, std::optional<std::uint64_t> declared) {
    const std::uint64_t actual = message.payload_size().value_or(0);
    if (declared && *declared != actual)
        throw std::length_error("Content length " + std::to_string(*declared) + " differs from the body of " +
                                std::to_string(actual) + " bytes");
    message.content_length(actual);
    return std::move(message);
}

// The answer for the program's response. An untouched response (no text, no
// stream, no length) gets a generic page; a HEAD answer is the header alone,
// with the declared length or the body's. Throws for a response that cannot
// be sent as it is: a status outside 100-599 or, with a body, a declared
// length other than the body's.
Answer ToAnswer(HttpResponse&& response, bool headOnly) {
    if (response.ResponseNo < 100 || response.ResponseNo > 599)
        throw std::out_of_range("Status " + std::to_string(response.ResponseNo) + " is not an HTTP status");
    const auto status = static_cast<unsigned>(response.ResponseNo);
    if (!response.ContentText && !response.ContentStream && !response.ContentLength)
        response.ContentText = "<html><body><b>" + StatusText(status) + "</b></body></html>";

    http::response_header<> head;
    head.version(11);
    head.result(status);
    head.set(http::field::server, kServerName);
    head.set(http::field::connection, "close");
    // Answers are typed by name, JSON as HTML among them: no browser may
    // guess a more active type from the bytes.
    head.set("X-Content-Type-Options", "nosniff");
    head.set(http::field::content_type, ContentTypeOf(response));
    if (!response.SetCookie.empty())
        head.set(http::field::set_cookie, response.SetCookie);
    if (!response.Allow.empty())
        head.set(http::field::allow, response.Allow);

    if (headOnly) {
        HeadAnswer message(std::move(head));
        const std::uint64_t bodySize = response.ContentStream ? response.ContentStream.Size()
                                       : response.ContentText ? response.ContentText->size()
                                                              : 0;
        message.content_length(response.ContentLength.value_or(bodySize));
        return message;
    }
    if (response.ContentStream) {
        FileAnswer message(std::move(head));
        beast::error_code error;
        message.body().reset(response.ContentStream.Release(), error);
        if (error)
            throw beast::system_error(error);
        return WithLength(std::move(message), response.ContentLength);
    }
    return WithLength(TextAnswer(std::move(head), std::move(response.ContentText).value_or(std::string())),
                      response.ContentLength);
}

HttpResponse TextResponse(int status, std::string text) {
    HttpResponse response;
    response.ResponseNo = status;
    response.ContentText = std::move(text);
    return response;
}

// 500 with the message of what escaped the handler, as plain text: the
// message may quote the request, which must not come back as markup.
HttpResponse FailureResponse(std::string message) {
    HttpResponse response = TextResponse(500, std::move(message));
    response.ContentType = "text/plain";
    response.CharSet = "utf-8";
    return response;
}

} // namespace

std::variant<HttpRequest, int> ToHttpRequest(http::request<http::string_body>&& message) {
    std::string command = UpperCase(message.method_string());
    if (command != "GET" && command != "POST" && command != "HEAD")
        return http::string_to_verb(command) == http::verb::unknown ? 501 : 405;
    const auto target = SplitTarget(message.target());
    if (!target || SomeFieldDoubled(message))
        return 400;
    auto document = DecodePath(target->path);
    if (!document)
        return 400;

    HttpRequest request;
    request.Command = std::move(command);
    request.Document = std::move(*document);
    request.UnparsedParams = target->query;
    request.Host = target->authority.empty() ? std::string_view(message[http::field::host]) : target->authority;
    request.Origin = message[http::field::origin];
    request.SecFetchSite = message[http::field::sec_fetch_site];
    request.Cookie = message[http::field::cookie];
    if (request.Command == "POST" && IsFormBody(message[http::field::content_type]))
        request.FormParams = std::move(message.body());
    return request;
}

void ApplyLimits(RequestParser& parser, const HttpServerOptions& options) {
    parser.header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(options.maxHeaderBytes, UINT32_MAX)));
    parser.body_limit(options.maxBodyBytes);
}

std::size_t BufferLimit(const HttpServerOptions& options) {
    return options.maxHeaderBytes + options.maxBodyBytes + kBufferSlack;
}

std::optional<int> StatusForReadFailure(const beast::error_code& error) {
    static const auto& httpErrors = http::make_error_code(http::error::bad_target).category();
    if (error == http::error::header_limit)
        return 431;
    if (error == http::error::body_limit || error == http::error::buffer_overflow)
        return 413;
    if (error == http::error::end_of_stream || error.category() != httpErrors)
        return std::nullopt;
    return 400;
}

Answer LayerAnswer(int status) {
    HttpResponse response = TextResponse(status, StatusText(static_cast<unsigned>(status)));
    if (status == 405)
        response.Allow = "GET, POST"; // HEAD reaches the handler, which refuses it
    return ToAnswer(std::move(response), false);
}

HandledAnswer HandlerAnswer(const RequestHandler& handler, const HttpRequest& request) {
    const bool headOnly = request.Command == "HEAD";
    try {
        HttpResponse response;
        handler(request, response);
        const auto delay = response.Delay;
        return {ToAnswer(std::move(response), headOnly), delay};
    } catch (const std::bad_alloc&) {
        throw; // a failure of the server, for the log like any other on its threads
    } catch (const std::exception& error) {
        return {ToAnswer(FailureResponse(error.what()), headOnly)};
    } catch (...) {
        return {ToAnswer(FailureResponse("Unknown error"), headOnly)};
    }
}

} // namespace qvm::web
