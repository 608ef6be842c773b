#pragma once

#include <cstdint>
#include <string>

namespace qvm {

// The local web server's address as the operator opens it: http://localhost,
// with ":PORT" unless the port is 80.
std::string LocalServerAddress(std::uint16_t port);

} // namespace qvm
