// Why the server could not listen, in the same words on every platform.
#include "HttpServerError.h"

#include <string_view>

namespace qvm::web {
namespace {

// "address:port", with brackets around an IPv6 address.
std::string WithPort(const std::string& address, std::uint16_t port) {
    // An address with a colon counts as IPv6: "::1" and 8080 give "[::1]:8080".
    const bool colons = address.find(':') != std::string::npos;
    return (colons ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

struct ListenHint {
    std::errc reason;
    std::string_view words; // the reason in words, the same on every platform
    // The row applies only for ports 1 to 1023.
    bool privilegedPortsOnly;
    std::string_view text;
};

constexpr std::string_view kPrivilegedPortHint =
    "Ports below 1024 need root or CAP_NET_BIND_SERVICE; choose another with --http-port N.";
// The first matching row wins, so the privileged-port rows must precede the plain
// permission_denied row. That row catches a denial on other ports and adds no hint.
constexpr ListenHint kListenHints[] = {
    {std::errc::permission_denied, "Permission denied", true, kPrivilegedPortHint},
    {std::errc::operation_not_permitted, "Operation not permitted", true, kPrivilegedPortHint},
    {std::errc::permission_denied, "Permission denied", false, ""},
    {std::errc::address_in_use, "Address already in use", false,
     "The port is in use by another program; choose another with --http-port N."},
    {std::errc::address_not_available, "Cannot assign requested address", false,
     "The address is not one of this computer's; choose another with --listen ADDR."},
};

} // namespace

HttpServerError HttpServerError::CannotListen(const std::string& address, std::uint16_t port, std::error_code reason) {
    // Port 0 asks for any free port and is never privileged. With permission_denied, port 80 gets
    // the first row and its hint, while 8080 falls to the third row.
    const bool privilegedPort = port != 0 && port < 1024;
    for (const auto& hint : kListenHints)
        if (reason == hint.reason && (privilegedPort || !hint.privilegedPortsOnly)) {
            std::string text = "Cannot listen on " + WithPort(address, port) + ": " + std::string(hint.words) + ".";
            if (!hint.text.empty())
                text.append(" ").append(hint.text);
            return HttpServerError(text, reason);
        }
    // For a reason outside the table, the error's own message is used.
    return HttpServerError("Cannot listen on " + WithPort(address, port) + ": " + reason.message() + ".", reason);
}

} // namespace qvm::web
