#include "ServerAddress.h"

namespace qvm {

std::string LocalServerAddress(std::uint16_t port) {
    std::string address = "http://localhost";
    if (port != 80)
        address += ":" + std::to_string(port);
    return address;
}

} // namespace qvm
