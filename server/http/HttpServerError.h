#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>

namespace qvm::web {

// Why the server could not start, in words for the operator.
class HttpServerError : public std::runtime_error {
public:
    explicit HttpServerError(const std::string& text, std::error_code reason = {})
        : std::runtime_error(text), reason_(reason) {}
    // The failure to listen on address:port, in our own words for the common
    // reasons (Windows has none for its socket errors under Wine), with a
    // hint for a privileged, busy or foreign address.
    static HttpServerError CannotListen(const std::string& address, std::uint16_t port, std::error_code reason);

    // The socket's failure; none for a failure before the socket (an address
    // that is no IP address).
    std::error_code Reason() const { return reason_; }

private:
    std::error_code reason_;
};

} // namespace qvm::web
