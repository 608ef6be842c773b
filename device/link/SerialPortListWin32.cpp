#include "SerialPortList.h"

namespace qvm {

// Every name from COM1 to COM256: a port is found by opening it. The
// registry's list of serial ports (HARDWARE\DEVICEMAP\SERIALCOMM) is not
// consulted, as it misses ports that a driver or Wine maps without
// registering them.
std::vector<std::string> ListSerialPorts() {
    std::vector<std::string> names;
    names.reserve(kMaxSerialPorts);
    for (std::size_t n = 1; n <= kMaxSerialPorts; ++n)
        names.push_back("COM" + std::to_string(n));
    return names;
}

// Windows names no adapter by its driver here; the Device Manager does.
std::string DescribeAdapter(const std::string&) { return ""; }

} // namespace qvm
