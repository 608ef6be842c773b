/*
 * Listens on the given port alone, or else on port 80 and then the first free port from 8080 to
 * 8089. Each port goes to the caller's listen function, and each web::HttpServerError is sorted by
 * its error code. Only "address in use" or a refusal on port 80 starts the fallback, and inside it
 * only "in use" moves on to the next port; any other error is rethrown. A returned text is the log
 * line saying why the port moved and where the pages are.
 */
#include "WebPortFallback.h"

#include "HttpServer.h"
#include "ServerAddress.h"

#include <system_error>

namespace qvm {
namespace {

bool Taken(std::error_code reason) { return reason == std::errc::address_in_use; }

bool Refused(std::error_code reason) {
    // Either code counts as this user being refused the port.
    return reason == std::errc::permission_denied || reason == std::errc::operation_not_permitted;
}

} // namespace

std::optional<std::string> ListenOnWebPort(std::optional<std::uint16_t> given,
                                           const std::function<void(std::uint16_t)>& listen) {
    if (given) {
        listen(*given);
        return std::nullopt;
    }
    try {
        listen(kDefaultWebPort);
        return std::nullopt;
    } catch (const web::HttpServerError& failure) {
        const std::error_code reason = failure.Reason();
        if (!Taken(reason) && !Refused(reason))
            throw;
        const std::string why = Taken(reason)
                                    ? "Port " + std::to_string(kDefaultWebPort) + " is in use by another program"
                                    : PrivilegedPortRefusal(kDefaultWebPort);
        // The last port is far below 65535, so ++port cannot wrap and the loop ends.
        for (std::uint16_t port = kFallbackWebPortFirst; port <= kFallbackWebPortLast; ++port) {
            try {
                listen(port);
                return why + "; the pages are on " + LocalServerAddress(port);
            } catch (const web::HttpServerError& fallback) {
                if (!Taken(fallback.Reason()))
                    throw;
            }
        }
        // For example, when every port is taken: port 80's message followed by " Ports 8080 to
        // 8089 are in use too.", keeping port 80's error code.
        throw web::HttpServerError(std::string(failure.what()) + " Ports " + std::to_string(kFallbackWebPortFirst) +
                                       " to " + std::to_string(kFallbackWebPortLast) + " are in use too.",
                                   reason);
    }
}

} // namespace qvm
