#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qvm {

inline constexpr std::size_t kMaxSerialPorts = 256;

// The serial devices of this machine as device paths (/dev/ttyS0,
// /dev/ttyUSB0, /dev/ttyACM1 ...), in natural order (ttyUSB2 before
// ttyUSB10), at most kMaxSerialPorts. A tty counts when the kernel ties it to
// a device; a UART slot with no chip behind it (type 0) does not. The roots
// are parameters so that tests can hand in a tree of their own.
std::vector<std::string> ListSerialPorts(const std::filesystem::path& sysClassTty = "/sys/class/tty",
                                         const std::filesystem::path& devDir = "/dev");

} // namespace qvm
