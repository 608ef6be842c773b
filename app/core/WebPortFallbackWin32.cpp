#include "WebPortFallback.h"

namespace qvm {

// Windows reserves no ports for an administrator: a refusal means that
// another program holds the port for itself alone.
std::string PrivilegedPortRefusal(std::uint16_t port) {
    return "Port " + std::to_string(port) + " is reserved by another program";
}

} // namespace qvm
