/*
 * Takes a free loopback port on POSIX by binding a listening socket to port 0 and reading back the
 * number the system chose, and closes that socket when the object goes.
 */
#include "TakenPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace qvm::test {

TakenPort::TakenPort() : socket_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // sin_port stays 0 from the value-initialisation, so bind lets the system choose the port, and
    // getsockname then writes it back into address.
    if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(socket_, 1) != 0 ||
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        const int error = errno;
        if (socket_ >= 0)
            close(socket_);
        throw std::system_error(error, std::generic_category(), "taking a port");
    }
    port_ = ntohs(address.sin_port);
}

TakenPort::~TakenPort() { close(socket_); }

} // namespace qvm::test
