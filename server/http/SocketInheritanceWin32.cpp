#include "SocketInheritance.h"

#include <winsock2.h>
#include <windows.h>

namespace qvm::web {

// Winsock's sockets are inheritable from their creation, those Asio accepts
// too.
std::error_code KeepFromChildren(boost::asio::ip::tcp::socket::native_handle_type socket) {
    if (!::SetHandleInformation(reinterpret_cast<HANDLE>(static_cast<SOCKET>(socket)), HANDLE_FLAG_INHERIT, 0))
        return {static_cast<int>(::GetLastError()), std::system_category()};
    return {};
}

} // namespace qvm::web
