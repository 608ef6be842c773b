// All Boost.Beast code of the program lives in this one file: Beast compiles
// slowly.
#include "HttpServer.h"
#include "HexDigit.h"
#include "PeerKey.h"
#include "RawRequest.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#ifdef __linux__
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace qvm::web {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

constexpr std::string_view kServerName = "WebServerZantor";
constexpr int kThreadCount = 2;
// After its answer the server still reads and drops what the client sends
// for a while: closing with unread bytes would reset the connection and could
// destroy the answer on its way.
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr std::size_t kLingerChunk = 4096;
// Room in a connection's buffer beyond the head and body limits, for the
// framing of a chunked body.
constexpr std::size_t kBufferSlack = 1024;
// Accepting fails when descriptors or memory run out; pausing keeps the
// acceptor from spinning until some are free again.
constexpr auto kAcceptRetryPause = std::chrono::milliseconds(50);

using RequestParser = http::request_parser<http::string_body>;
using TextAnswer = http::response<http::string_body>;
using FileAnswer = http::response<http::file_body>;
using HeadAnswer = http::response<http::empty_body>; // the header alone, for HEAD
using Answer = std::variant<std::monostate, TextAnswer, FileAnswer, HeadAnswer>;

// ---- From a parsed request to the handler's HttpRequest -------------------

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

// The request as the handler gets it, or the status of the server's own
// answer: 405 for a known method the program does not serve, 501 for an
// unknown one, 400 for a target it cannot read or a doubled safety header.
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

// The most a connection keeps of what it has read and not yet parsed. The
// parser's own limits leave out chunk-size lines and trailers, which it
// holds whole until their line ends.
std::size_t BufferLimit(const HttpServerOptions& options) {
    return options.maxHeaderBytes + options.maxBodyBytes + kBufferSlack;
}

// The status of the answer to a request that could not be read; nothing when
// the client left or went silent, which is answered by closing.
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

// ---- From the handler's HttpResponse to the bytes on the wire -------------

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

// The server's own answer to a request the handler never sees.
Answer LayerAnswer(int status) {
    HttpResponse response = TextResponse(status, StatusText(static_cast<unsigned>(status)));
    if (status == 405)
        response.Allow = "GET, POST"; // HEAD reaches the handler, which refuses it
    return ToAnswer(std::move(response), false);
}

// 500 with the message of what escaped the handler, as plain text: the
// message may quote the request, which must not come back as markup.
HttpResponse FailureResponse(std::string message) {
    HttpResponse response = TextResponse(500, std::move(message));
    response.ContentType = "text/plain";
    response.CharSet = "utf-8";
    return response;
}

struct HandledAnswer {
    Answer answer;
    std::chrono::milliseconds delay{0}; // as the handler asked
};

// The handler's answer, or the failure that escaped it.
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

// ---- Connections ----------------------------------------------------------

// Answers the handler holds back (slowed passwords) wait without a serving
// place, but only this many at once: beyond, the connection closes
// unanswered, so that waiting answers cannot pile up descriptors either.
constexpr int kMaxHeldBack = 16;
// Connections waiting, unread, for a place of their peer: for each peer and
// in all, within the descriptors a process may open. Beyond, a further one
// is closed at once.
constexpr std::size_t kMaxParkedPerPeer = 8;
constexpr std::size_t kMaxParked = 256;

// One of a limited number of places, counted in an atomic: taken while held,
// given back when freed or dropped.
class CountedPlace {
public:
    static std::optional<CountedPlace> TryTake(std::atomic<int>& taken, int limit) {
        if (taken.fetch_add(1) >= limit) {
            taken.fetch_sub(1);
            return std::nullopt;
        }
        return CountedPlace(taken);
    }
    CountedPlace(CountedPlace&& other) noexcept : taken_(std::exchange(other.taken_, nullptr)) {}
    CountedPlace& operator=(CountedPlace&&) = delete;
    ~CountedPlace() {
        if (taken_)
            taken_->fetch_sub(1);
    }

private:
    explicit CountedPlace(std::atomic<int>& taken) : taken_(&taken) {}
    std::atomic<int>* taken_;
};

class ServingPlaces;

// One of the limited places of a connection being served: held while its
// request is read and handled and its answer written, so that clients that
// never read their answers cannot pile up descriptors. Freed before the
// connection's sending side is shut, the place is free again by the time
// the client sees the end of its answer and connects anew.
class ServingPlace {
public:
    ServingPlace(ServingPlaces& places, std::string peer, std::string key)
        : places_(&places), peer_(std::move(peer)), key_(std::move(key)) {}
    ServingPlace(ServingPlace&& other) noexcept
        : places_(std::exchange(other.places_, nullptr)), peer_(std::move(other.peer_)), key_(std::move(other.key_)) {}
    ServingPlace& operator=(ServingPlace&&) = delete;
    ~ServingPlace() { Free(); }

    void Free();
    const std::string& Peer() const { return peer_; }

private:
    ServingPlaces* places_;
    std::string peer_; // the client's address
    std::string key_;  // its share's: PeerKey
};

// The places of the connections being served, and each peer's share of
// them. A connection of a peer that holds its share already is parked,
// unread, until one of that peer's places is free: idle sockets of one peer
// cannot take everybody's places, and a browser's several connections still
// all get their answers, one after the other.
class ServingPlaces {
public:
    using Start = std::function<void(tcp::socket&&, ServingPlace&&)>;
    struct Parked {
        tcp::socket socket;
        std::string peer;
    };

    // perPeer 0: no share, any peer may take every place.
    void Open(int limit, int perPeer, Start start) {
        const std::lock_guard lock(mutex_);
        limit_ = limit;
        perPeer_ = perPeer;
        start_ = std::move(start);
        open_ = true;
    }

    // Closes the parked connections; from now on a freed place starts none.
    // Before the sockets' executor goes.
    void Close() {
        std::vector<tcp::socket> parked;
        const std::lock_guard lock(mutex_);
        open_ = false;
        for (auto& [peer, share] : peers_) {
            for (auto& waiting : share.parked)
                parked.push_back(std::move(waiting.socket));
            share.parked.clear();
        }
        parked_ = 0;
    }

    // A newly accepted connection: started in a free place, parked, or
    // closed at once (as it goes out of scope) when all places are taken.
    void Offer(tcp::socket&& socket, std::string peer) {
        std::string key = PeerKey(peer);
        std::unique_lock lock(mutex_);
        if (!open_ || served_ >= limit_)
            return;
        Share& share = peers_[key];
        if (perPeer_ > 0 && share.serving >= perPeer_) {
            if (share.parked.size() < kMaxParkedPerPeer && parked_ < kMaxParked) {
                share.parked.push_back({std::move(socket), std::move(peer)});
                ++parked_;
            }
            return;
        }
        ++served_;
        ++share.serving;
        const Start start = start_;
        lock.unlock();
        start(std::move(socket), ServingPlace(*this, std::move(peer), std::move(key)));
    }

    // A place of the peer with this key is free: its longest parked
    // connection takes it.
    void Give(const std::string& key) {
        std::unique_lock lock(mutex_);
        --served_;
        const auto share = peers_.find(key);
        --share->second.serving;
        if (!open_ || share->second.parked.empty()) {
            if (share->second.serving == 0 && share->second.parked.empty())
                peers_.erase(share);
            return;
        }
        Parked next = std::move(share->second.parked.front());
        share->second.parked.pop_front();
        --parked_;
        ++served_;
        ++share->second.serving;
        const Start start = start_;
        lock.unlock();
        start(std::move(next.socket), ServingPlace(*this, std::move(next.peer), key));
    }

private:
    struct Share {
        int serving = 0;
        std::deque<Parked> parked;
    };

    std::mutex mutex_;
    bool open_ = false;
    int limit_ = 0;
    int perPeer_ = 0;
    Start start_;
    int served_ = 0;
    std::size_t parked_ = 0;
    std::map<std::string, Share> peers_;
};

void ServingPlace::Free() {
    if (places_)
        std::exchange(places_, nullptr)->Give(key_);
}

// What all connections of one server share: read-only but for the places.
struct ServerShared {
    HttpServerOptions options;
    RequestHandler handler;
    // The head deadline in force: shorter on a network listen.
    std::chrono::milliseconds headDeadline{0};
    mutable ServingPlaces places;
    mutable std::atomic<int> heldBack{0};
};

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

// Bytes of the answer still waiting in the socket to be sent (-1: unknown).
int UnsentBytes(tcp::socket& socket) {
#ifdef __linux__
    int unsent = -1;
    return ::ioctl(socket.native_handle(), SIOCOUTQNSD, &unsent) == 0 ? unsent : -1;
#else
    // Winsock does not tell; the answer then always gets its linger time.
    static_cast<void>(socket);
    return -1;
#endif
}

// One connection on its own strand: read one request within the read
// deadline, answer it, shut the sending side, drop what still comes, close.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket&& socket, const ServerShared& server, ServingPlace slot)
        : stream_(std::move(socket)), server_(server), slot_(std::move(slot)), buffer_(BufferLimit(server.options)) {
        ApplyLimits(parser_, server_.options);
    }

    void Start() {
        net::dispatch(stream_.get_executor(), beast::bind_front_handler(&Connection::ReadRequest, shared_from_this()));
    }

private:
    // The head within the head deadline, the whole request within the read
    // deadline.
    void ReadRequest() {
        readStart_ = std::chrono::steady_clock::now();
        stream_.expires_after(server_.headDeadline);
        http::async_read_header(stream_, buffer_, parser_,
                                beast::bind_front_handler(&Connection::OnHead, shared_from_this()));
    }

    void OnHead(beast::error_code error, std::size_t bytes) {
        if (error || parser_.is_done()) {
            OnRequest(error, bytes);
            return;
        }
        stream_.expires_at(readStart_ + server_.options.readDeadline);
        http::async_read(stream_, buffer_, parser_,
                         beast::bind_front_handler(&Connection::OnRequest, shared_from_this()));
    }

    void OnRequest(beast::error_code error, std::size_t) {
        if (error) {
            if (const auto status = StatusForReadFailure(error))
                Send(LayerAnswer(*status));
            return;
        }
        auto request = ToHttpRequest(parser_.release());
        if (const int* status = std::get_if<int>(&request)) {
            Send(LayerAnswer(*status));
            return;
        }
        std::get<HttpRequest>(request).PeerAddress = slot_.Peer();
        HandledAnswer handled = HandlerAnswer(server_.handler, std::get<HttpRequest>(request));
        if (handled.delay > std::chrono::milliseconds(0))
            SendLater(std::move(handled.answer), handled.delay);
        else
            Send(std::move(handled.answer));
    }

    // The serving place is freed while the answer waits.
    void SendLater(Answer&& answer, std::chrono::milliseconds delay) {
        slot_.Free();
        auto place = CountedPlace::TryTake(server_.heldBack, kMaxHeldBack);
        if (!place)
            return;
        heldBack_.emplace(std::move(*place));
        delay_.emplace(stream_.get_executor(), delay);
        delay_->async_wait(
            [self = shared_from_this(), answer = std::move(answer)](beast::error_code error) mutable {
                if (!error)
                    self->Send(std::move(answer));
            });
    }

    void Send(Answer&& answer) {
        answer_ = std::move(answer);
        stream_.expires_after(server_.options.writeDeadline);
        std::visit(
            [this](auto& message) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(message)>, std::monostate>)
                    http::async_write(stream_, message,
                                      beast::bind_front_handler(&Connection::OnSent, shared_from_this()));
            },
            answer_);
    }

    void OnSent(beast::error_code error, std::size_t) {
        slot_.Free();
        answer_ = std::monostate(); // closes a streamed file now
        if (error)
            return;
        auto& socket = stream_.socket();
        socket.shutdown(tcp::socket::shutdown_send, error);
        // Closing while input is unread, or while input can still arrive and
        // part of the answer has not left, would reset the connection and
        // cost the client the end of its answer; then the input is drained.
        if (buffer_.size() == 0 && socket.available(error) == 0 && !error && UnsentBytes(socket) == 0)
            return;
        stream_.expires_after(kLingerTime);
        DropInput({}, 0);
    }

    void DropInput(beast::error_code error, std::size_t) {
        if (error)
            return;
        buffer_.clear();
        stream_.async_read_some(buffer_.prepare(kLingerChunk),
                                beast::bind_front_handler(&Connection::DropInput, shared_from_this()));
    }

    beast::tcp_stream stream_;
    const ServerShared& server_;
    ServingPlace slot_;
    std::optional<CountedPlace> heldBack_;
    std::chrono::steady_clock::time_point readStart_;
    std::optional<net::steady_timer> delay_;
    beast::flat_buffer buffer_;
    RequestParser parser_;
    Answer answer_;
};

// "address:port", with brackets around an IPv6 address.
std::string WithPort(const std::string& address, std::uint16_t port) {
    const bool colons = address.find(':') != std::string::npos;
    return (colons ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

struct ListenHint {
    std::errc reason;
    std::string_view words; // the reason in words, the same on every platform
    bool privilegedPortsOnly;
    std::string_view text;
};

constexpr std::string_view kPrivilegedPortHint =
    "Ports below 1024 need root or CAP_NET_BIND_SERVICE; choose another with --http-port N.";
constexpr ListenHint kListenHints[] = {
    {std::errc::permission_denied, "Permission denied", true, kPrivilegedPortHint},
    {std::errc::operation_not_permitted, "Operation not permitted", true, kPrivilegedPortHint},
    {std::errc::permission_denied, "Permission denied", false, ""},
    {std::errc::address_in_use, "Address already in use", false,
     "The port is in use by another program; choose another with --http-port N."},
    {std::errc::address_not_available, "Cannot assign requested address", false,
     "The address is not one of this computer's; choose another with --listen ADDR."},
};

} // namespace

HttpServerError HttpServerError::CannotListen(const std::string& address, std::uint16_t port, std::error_code reason) {
    const bool privilegedPort = port != 0 && port < 1024;
    for (const auto& hint : kListenHints)
        if (reason == hint.reason && (privilegedPort || !hint.privilegedPortsOnly)) {
            std::string text = "Cannot listen on " + WithPort(address, port) + ": " + std::string(hint.words) + ".";
            if (!hint.text.empty())
                text.append(" ").append(hint.text);
            return HttpServerError(text, reason);
        }
    return HttpServerError("Cannot listen on " + WithPort(address, port) + ": " + reason.message() + ".", reason);
}

std::variant<HttpRequest, int> ParseRawRequest(std::string_view bytes, const HttpServerOptions& options) {
    RequestParser parser;
    ApplyLimits(parser, options);
    beast::error_code error;
    while (!parser.is_done()) {
        const auto used = parser.put(net::buffer(bytes.data(), bytes.size()), error);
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
                                std::make_shared<Connection>(std::move(socket), shared_, std::move(place))->Start();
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
