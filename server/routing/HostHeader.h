#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qvm::web {

// The host name of a Host header: the port dropped, an IPv6 address without
// its brackets, letters in lower case, a final "." dropped. Empty when the
// header is empty or malformed (a port that is not digits, an unclosed
// bracket, a bare IPv6 address).
std::optional<std::string> HostName(std::string_view hostHeader);

// localhost, an address of 127.0.0.0/8, ::1 or ::ffff:127.x.y.z.
bool IsLoopbackHost(std::string_view hostName);

} // namespace qvm::web
