#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <system_error>

namespace qvm::web {

// Keeps a socket out of the programs this one starts: a browser outlives the
// program, and a socket it held would keep the page's port taken after the
// program has ended. Close-on-exec on POSIX, not inheritable on Windows. The
// program's own children also close every descriptor above 2 before they
// start, which covers the moment between a socket's opening and this call.
std::error_code KeepFromChildren(boost::asio::ip::tcp::socket::native_handle_type socket);

} // namespace qvm::web
