/*
 * Formats the local web server's address and finds one inside a log line, taking in a trailing
 * colon and port digits when present.
 */
#include "ServerAddress.h"

#include <cctype>

namespace qvm {

namespace {

constexpr std::string_view kLocalHost = "http://localhost";

} // namespace

std::string LocalServerAddress(std::uint16_t port) {
    std::string address(kLocalHost);
    if (port != 80)
        address += ":" + std::to_string(port);
    return address;
}

std::optional<TextSpan> LocalServerAddressIn(std::string_view line) {
    const std::size_t start = line.find(kLocalHost);
    if (start == std::string_view::npos)
        return std::nullopt;
    std::size_t end = start + kLocalHost.size();
    if (end + 1 < line.size() && line[end] == ':' && std::isdigit(static_cast<unsigned char>(line[end + 1]))) {
        ++end;
        while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end])))
            ++end;
    }
    return TextSpan{start, end - start};
}

} // namespace qvm
