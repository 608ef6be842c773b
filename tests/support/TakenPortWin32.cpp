/*
 * Takes a free loopback port on Windows: ListeningOnAFreePort starts Winsock and binds an
 * exclusive listening socket to port 0, then the constructor reads back the port the system chose,
 * and the destructor closes the socket.
 */
#include "TakenPort.h"
#include "WinsockStartup.h"

#include <winsock2.h>

#include <system_error>

namespace qvm::test {

namespace {

// Exclusive use: on Windows a later SO_REUSEADDR bind could take the port otherwise.
SOCKET ListeningOnAFreePort() {
    // Winsock serves no socket call before it is started, and this throws instead when WSAStartup
    // failed.
    StartWinsock();
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const BOOL exclusive = TRUE;
    if (s == INVALID_SOCKET ||
        ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                     sizeof exclusive) != 0 ||
        ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 1) != 0) {
        // The error is read before closesocket, which could set another one.
        const int error = ::WSAGetLastError();
        if (s != INVALID_SOCKET)
            ::closesocket(s);
        throw std::system_error(error, std::system_category(), "taking a port");
    }
    return s;
}

} // namespace

TakenPort::TakenPort() : socket_(static_cast<std::intptr_t>(ListeningOnAFreePort())) {
    sockaddr_in address{};
    int size = sizeof address;
    ::getsockname(static_cast<SOCKET>(socket_), reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
}

TakenPort::~TakenPort() { ::closesocket(static_cast<SOCKET>(socket_)); }

} // namespace qvm::test
