#pragma once

#include "HttpExchange.h"
#include "Refusal.h"

#include <optional>
#include <string>
#include <vector>

namespace qvm::web {

// Refuses requests that the operator's own browser on this server's address
// would never send, before anything is routed:
// - a Host that is not loopback and not in the allowed list (DNS rebinding:
//   a foreign name that resolves to this machine), or no Host at all;
// - for the documents that act on the password or the device, a request
//   that says it comes from another site or origin.
class RequestGuard {
public:
    // allowedHosts: names or addresses besides the loopback ones under which
    // the server is reached (the listen address and any --host names).
    explicit RequestGuard(std::vector<std::string> allowedHosts);

    std::optional<Refusal> Check(const HttpRequest& request) const;

private:
    bool AllowedHost(const std::string& hostName) const;

    std::vector<std::string> allowedHosts_; // as HostName gives them
};

} // namespace qvm::web
