#pragma once

#include <string>
#include <string_view>

namespace qvm::web {

// What the server's limits count a client by: an IPv4 address by itself
// (also when it came over IPv6 as ::ffff:a.b.c.d), an IPv6 address by its
// /64, which one host or one home network usually holds whole, written as
// "2001:db8:1:2::/64". Any other text stays as it is.
std::string PeerKey(std::string_view address);

} // namespace qvm::web
