#include "RequestGuard.h"

#include "HostHeader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <utility>

namespace qvm::web {
namespace {

// The documents that act for the operator: only the server's own pages may
// send them.
constexpr std::array<std::string_view, 2> kOwnPagesOnly{"/setdata.cgi", "/password.cgi"};

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// The Sec-Fetch-Site values of a request from this server's own pages, or
// typed by the user. "same-site" is not one: browsers ignore the port there,
// so any other server on this machine is the same site.
constexpr std::array<std::string_view, 2> kOwnFetchSites{"same-origin", "none"};

// A Sec-Fetch-Site other than the own ones, or an Origin other than
// http://<Host> ("null" included; a page on another port of this machine
// sends its own Origin). Clients that send neither header (scripts) pass.
bool FromAnotherSite(const HttpRequest& request) {
    const auto own = [&request](std::string_view site) { return SameTextIgnoringCase(request.SecFetchSite, site); };
    if (!request.SecFetchSite.empty() && std::none_of(kOwnFetchSites.begin(), kOwnFetchSites.end(), own))
        return true;
    return !request.Origin.empty() && !SameTextIgnoringCase(request.Origin, "http://" + request.Host);
}

// A list entry in the form HostName gives for a header, so the two compare
// as plain texts; an entry it cannot read matches nothing.
std::string AsHostName(const std::string& entry) {
    const std::string header =
        entry.find(':') != std::string::npos && !entry.starts_with('[') ? "[" + entry + "]" : entry;
    return HostName(header).value_or(std::string());
}

} // namespace

RequestGuard::RequestGuard(std::vector<std::string> allowedHosts) {
    for (const std::string& entry : allowedHosts) {
        if (std::string name = AsHostName(entry); !name.empty())
            allowedHosts_.push_back(std::move(name));
    }
}

bool RequestGuard::AllowedHost(const std::string& hostName) const {
    return IsLoopbackHost(hostName) ||
           std::find(allowedHosts_.begin(), allowedHosts_.end(), hostName) != allowedHosts_.end();
}

std::optional<Refusal> RequestGuard::Check(const HttpRequest& request) const {
    const auto hostName = HostName(request.Host);
    if (!hostName || !AllowedHost(*hostName))
        return Refusal{403, "403 Forbidden: this server answers only requests addressed to its own host name"};
    const bool ownPagesOnly =
        std::find(kOwnPagesOnly.begin(), kOwnPagesOnly.end(), request.Document) != kOwnPagesOnly.end();
    if (ownPagesOnly && FromAnotherSite(request))
        return Refusal{403, "403 Forbidden: this request came from another site"};
    return std::nullopt;
}

} // namespace qvm::web
