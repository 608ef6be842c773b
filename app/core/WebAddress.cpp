#include "WebAddress.h"

#include "PrintableText.h"

#include <algorithm>
#include <stdexcept>

namespace qvm {
namespace {

constexpr std::string_view kScheme = "http://";

// Each message quotes the URL through PrintableText and ends with the expected form and an
// example, whatever the cause.
[[noreturn]] void Refuse(std::string_view url, std::string_view why) {
    throw std::invalid_argument("--url " + PrintableText(url) + ": " + std::string(why) +
                                "; give the configurator's address as http://HOST:PORT, e.g. http://localhost:8080");
}

// Letters, digits and what names and IPv6 addresses (with a zone) hold.
bool HostCharacters(std::string_view host) {
    return std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == '_' || c == ':' || c == '%';
    });
}

bool AllDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

WebAddress ParseWebAddress(std::string_view url) {
    if (!url.starts_with(kScheme))
        Refuse(url, "only http:// is served");
    std::string_view rest = url.substr(kScheme.size());
    if (rest.ends_with('/'))
        rest.remove_suffix(1);
    if (rest.find_first_of("/?#@") != std::string_view::npos)
        Refuse(url, "a host and a port only, no path, query or user");

    std::string_view host;
    std::string_view port;
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        // close == 1 is the empty "[]", which has no host.
        if (close == std::string_view::npos || close == 1)
            Refuse(url, "an IPv6 address needs its closing ]");
        host = rest.substr(1, close - 1);
        // After "]" there may be only ":PORT" or nothing; "[::1]x" is refused.
        if (rest.substr(close + 1).starts_with(':'))
            port = rest.substr(close + 2);
        else if (close + 1 != rest.size())
            Refuse(url, "a port follows the host after a colon");
    } else {
        // With no colon, substr(0, npos) keeps the whole rest as the host and the port stays
        // empty, so the URL is refused below as missing its port.
        const auto colon = rest.rfind(':');
        host = rest.substr(0, colon);
        if (colon != std::string_view::npos)
            port = rest.substr(colon + 1);
        // A colon left in the host means an unbracketed IPv6 address such as "::1:80".
        if (host.find(':') != std::string_view::npos)
            Refuse(url, "an IPv6 address goes in brackets");
    }
    if (host.empty())
        Refuse(url, "the host is missing");
    if (!HostCharacters(host))
        Refuse(url, "the host is a name or an address: letters, digits, '.', '-', '_', and ':' in brackets");
    if (port.empty())
        Refuse(url, "the port is missing");
    // AllDigits and the five-digit limit run before stoul, so stoul never throws here; "080"
    // passes as 80, while "0" and "65536" are refused.
    if (!AllDigits(port) || port.size() > 5 || std::stoul(std::string(port)) == 0 ||
        std::stoul(std::string(port)) > 65535)
        Refuse(url, "the port is a number from 1 to 65535");
    return {std::string(host), static_cast<std::uint16_t>(std::stoul(std::string(port))), std::string(rest)};
}

} // namespace qvm
