// One connection, after Beast's asynchronous server example: each step a
// handler on the connection's strand, each wait under a deadline.
#include "HttpConnection.h"
#include "HttpMessages.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#ifdef __linux__
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace qvm::web {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// After its answer the server still reads and drops what the client sends
// for a while: closing with unread bytes would reset the connection and could
// destroy the answer on its way.
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr std::size_t kLingerChunk = 4096;
// Answers the handler holds back (slowed passwords) wait without a serving
// place, but only this many at once: beyond, the connection closes
// unanswered, so that waiting answers cannot pile up descriptors either.
constexpr int kMaxHeldBack = 16;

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

} // namespace

void ServeConnection(tcp::socket&& socket, const ServerShared& server, ServingPlace&& place) {
    std::make_shared<Connection>(std::move(socket), server, std::move(place))->Start();
}

} // namespace qvm::web
