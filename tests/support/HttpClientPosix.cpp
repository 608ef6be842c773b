/*
 * Implements the test HTTP client on POSIX sockets. The constructor turns numeric address text
 * into a socket address, opens a stream socket of that family, binds it to a local address when
 * one is given, and connects, closing the socket itself on any failure. Send and ReadUntilClosed
 * then use socket_ until the destructor closes it.
 */
#include "HttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace qvm::test {

namespace {

// Room for either address family, with the length of the part filled in, which bind and connect
// need.
struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

// IPv4 text is tried first, then IPv6; a hostname or malformed text throws std::invalid_argument
// before any socket exists.
SocketAddress ToSocketAddress(const std::string& address, std::uint16_t port) {
    SocketAddress a;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&a.storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
    if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        a.length = sizeof *v4;
    } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        a.length = sizeof *v6;
    } else {
        throw std::invalid_argument("not an IP address: " + address);
    }
    return a;
}

} // namespace

RawHttpConnection::RawHttpConnection(std::uint16_t port, const std::string& address, const std::string& from) {
    SocketAddress to = ToSocketAddress(address, port);
    socket_ = ::socket(to.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_ == -1)
        throw std::system_error(errno, std::system_category(), "socket");
    // errno is saved before close can change it; the destructor never runs for a constructor that
    // throws, so the socket is closed here.
    const auto fail = [this](const std::string& what) {
        const int error = errno;
        ::close(socket_);
        throw std::system_error(error, std::system_category(), what);
    };
    if (!from.empty()) {
        SocketAddress local = ToSocketAddress(from, 0);
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&local.storage), local.length) != 0)
            fail("bind to " + from);
    }
    if (::connect(socket_, reinterpret_cast<sockaddr*>(&to.storage), to.length) != 0)
        fail("connect to " + address);
}

RawHttpConnection::~RawHttpConnection() { ::close(socket_); }

bool RawHttpConnection::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE,
        // so Send returns false rather than ending the test.
        const ssize_t sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::optional<std::string> RawHttpConnection::ReadUntilClosed(std::chrono::milliseconds timeout) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The time left is recomputed each turn, so all reads share one deadline: with 5 s and
        // parts arriving after 1 s and 3 s, the last poll waits at most about 2 s more.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{static_cast<int>(socket_), POLLIN, 0};
        // Running out of time gives nullopt even when some bytes already arrived.
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) == 0)
            return std::nullopt;
        char buffer[65536];
        const ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) // closed, or reset
            return got;
        got.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace qvm::test
