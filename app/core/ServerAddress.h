#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvm {

// The local web server's address as the operator opens it: http://localhost,
// with ":PORT" unless the port is 80.
std::string LocalServerAddress(std::uint16_t port);

// Where a line names such an address (a window's log shows it as a link).
struct TextSpan {
    std::size_t offset;
    std::size_t length;
};
std::optional<TextSpan> LocalServerAddressIn(std::string_view line);

} // namespace qvm
