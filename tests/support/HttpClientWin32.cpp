/*
 * Implements the same test HTTP client on Winsock. StartWinsock runs before any socket call,
 * getaddrinfo with numeric-only flags parses the destination and the optional local address, and
 * socket, bind and connect run as one chain whose first failure skips the rest. socket_ is set
 * only after connect succeeds.
 */
#include "HttpClient.h"
#include "WinsockStartup.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <system_error>

namespace qvm::test {

namespace {

// SOCKET is an unsigned handle type, so socket_ keeps it as std::intptr_t and this casts it back
// for each call.
SOCKET Handle(std::intptr_t socket) { return static_cast<SOCKET>(socket); }

} // namespace

RawHttpConnection::RawHttpConnection(std::uint16_t port, const std::string& address, const std::string& from) {
    StartWinsock();
    addrinfo hints{};
    // Numeric-only flags stop getaddrinfo from looking up names, so a hostname is rejected as not
    // an IP address.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        throw std::invalid_argument("not an IP address: " + address);
    addrinfo* local = nullptr;
    // found is freed here because the throw skips the later free.
    if (!from.empty() && ::getaddrinfo(from.c_str(), "0", &hints, &local) != 0) {
        ::freeaddrinfo(found);
        throw std::invalid_argument("not an IP address: " + from);
    }
    const SOCKET s = ::socket(found->ai_family, SOCK_STREAM, IPPROTO_TCP);
    // SOCKET_ERROR stands in for a failed earlier step, so one check after both lists are freed
    // covers socket, bind and connect.
    const int bound =
        s == INVALID_SOCKET ? SOCKET_ERROR : local ? ::bind(s, local->ai_addr, int(local->ai_addrlen)) : 0;
    const int connected = bound != 0 ? SOCKET_ERROR : ::connect(s, found->ai_addr, int(found->ai_addrlen));
    ::freeaddrinfo(found);
    if (local)
        ::freeaddrinfo(local);
    if (connected != 0) {
        // The error code is read before closesocket can replace it; failures of all three steps
        // report as connect to address.
        const int error = ::WSAGetLastError();
        if (s != INVALID_SOCKET)
            ::closesocket(s);
        throw std::system_error(error, std::system_category(), "connect to " + address);
    }
    socket_ = static_cast<std::intptr_t>(s);
}

RawHttpConnection::~RawHttpConnection() { ::closesocket(Handle(socket_)); }

bool RawHttpConnection::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        // send takes an int length, so larger views go in parts of at most INT_MAX bytes.
        const int sent = ::send(Handle(socket_), bytes.data(), int(std::min<std::size_t>(bytes.size(), INT_MAX)), 0);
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
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        WSAPOLLFD p{Handle(socket_), POLLRDNORM, 0};
        // Each wait lasts only the time left before the shared deadline; a timeout returns nullopt
        // even after partial data.
        if (left.count() <= 0 || ::WSAPoll(&p, 1, static_cast<int>(left.count())) == 0)
            return std::nullopt;
        char buffer[65536];
        const int n = ::recv(Handle(socket_), buffer, sizeof buffer, 0);
        if (n <= 0) // closed, or reset
            return got;
        got.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace qvm::test
