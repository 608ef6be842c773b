/*
 * Reduces a peer's address text to the key the password limits count by, using Boost.Asio's
 * address parser.
 */
#include "PeerKey.h"

#include <boost/asio/ip/address.hpp>

#include <algorithm>

namespace qvm::web {

std::string PeerKey(std::string_view address) {
    namespace ip = boost::asio::ip;
    boost::system::error_code error;
    const ip::address parsed = ip::make_address(std::string(address), error);
    if (error || parsed.is_v4())
        return error ? std::string(address) : parsed.to_string();
    const ip::address_v6 v6 = parsed.to_v6();
    if (v6.is_v4_mapped())
        return ip::make_address_v4(ip::v4_mapped, v6).to_string();
    ip::address_v6::bytes_type bytes = v6.to_bytes();
    // Zeroing bytes 8 to 15 keeps the first 64 bits, the network prefix.
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return ip::address_v6(bytes).to_string() + "/64";
}

} // namespace qvm::web
