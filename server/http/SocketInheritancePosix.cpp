/*
 * Marks a socket descriptor close-on-exec so started programs never inherit it.
 */
#include "SocketInheritance.h"

#include <cerrno>
#include <fcntl.h>

namespace qvm::web {

std::error_code KeepFromChildren(boost::asio::ip::tcp::socket::native_handle_type socket) {
    // The other descriptor flags are read first so setting this one keeps them.
    const int flags = ::fcntl(socket, F_GETFD);
    if (flags < 0 || ::fcntl(socket, F_SETFD, flags | FD_CLOEXEC) != 0)
        return {errno, std::generic_category()};
    return {};
}

} // namespace qvm::web
