/*
 * Parses a Host header into a lowercase host name and tells whether a name is a loopback one.
 * NameWithoutPort strips a port and IPv6 brackets, refusing ports that are not digits and
 * bracketed text that inet_pton does not read as IPv6. HostName then lowercases and drops one
 * final dot.
 */
#include "HostHeader.h"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <algorithm>
#include <cctype>

namespace qvm::web {
namespace {

bool AllDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string Lowered(std::string_view text) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return lowered;
}

bool IsIpv6Address(std::string_view text) {
    in6_addr address{};
    return ::inet_pton(AF_INET6, std::string(text).c_str(), &address) == 1;
}

// name[:port] or [ipv6][:port], the name alone.
std::optional<std::string_view> NameWithoutPort(std::string_view header) {
    std::string_view name = header;
    std::string_view rest;
    if (header.starts_with('[')) {
        const std::size_t close = header.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        name = header.substr(1, close - 1);
        rest = header.substr(close + 1);
        if (!IsIpv6Address(name) || (!rest.empty() && !rest.starts_with(':')))
            return std::nullopt;
    } else {
        // The first colon splits, so a bare IPv6 address such as "::1" leaves ":1" as its port and
        // is refused below.
        const std::size_t colon = header.find(':');
        if (colon != std::string_view::npos) {
            name = header.substr(0, colon);
            rest = header.substr(colon);
        }
    }
    // An empty port as in "host:" passes, since all_of over nothing is true.
    if (!rest.empty() && !AllDigits(rest.substr(1)))
        return std::nullopt;
    return name;
}

} // namespace

std::optional<std::string> HostName(std::string_view hostHeader) {
    const auto name = NameWithoutPort(hostHeader);
    if (!name || name->empty())
        return std::nullopt;
    std::string lowered = Lowered(*name);
    // The size check keeps a lone "." rather than emptying it.
    if (lowered.size() > 1 && lowered.back() == '.')
        lowered.pop_back();
    return lowered;
}

bool IsLoopbackHost(std::string_view hostName) {
    if (hostName == "localhost")
        return true;
    const std::string text(hostName);
    in_addr v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) != 1)
        return false;
    // Byte 12 is the first octet of the embedded IPv4 address in a v4-mapped address.
    return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
}

} // namespace qvm::web
