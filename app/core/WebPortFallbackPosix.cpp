#include "WebPortFallback.h"

namespace qvm {

// On POSIX a port below 1024 is said to need root, e.g. "Port 80 needs root".
std::string PrivilegedPortRefusal(std::uint16_t port) { return "Port " + std::to_string(port) + " needs root"; }

} // namespace qvm
