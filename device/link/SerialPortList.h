#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qvm {

inline constexpr std::size_t kMaxSerialPorts = 256;

// When set, this environment variable lists the ports the worker's scan
// tries on Linux in place of the machine's, separated by ':' (empty: none):
// a test run never touches the machine's ports, which another program may
// hold, and a machine with many ports scans only the few that matter.
inline constexpr const char* kSerialPortsVariable = "QVM_SERIAL_PORTS";

// The ports the worker's scan tries, in natural order, at most
// kMaxSerialPorts: on Linux the serial devices below (or those that
// kSerialPortsVariable names, in its order), on Windows the names COM1 to
// COM256.
std::vector<std::string> ListSerialPorts();

// The serial devices of this machine as device paths (/dev/ttyS0,
// /dev/ttyUSB0, /dev/ttyACM1 ...), in natural order (ttyUSB2 before
// ttyUSB10), at most kMaxSerialPorts. A tty counts when the kernel ties it to
// a device; a UART slot with no chip behind it (type 0) does not. The roots
// are parameters so that tests can hand in a tree of their own.
// Linux only.
std::vector<std::string> ListSerialPorts(const std::filesystem::path& sysClassTty, const std::filesystem::path& devDir);

// What the log says of the adapter behind a port, once, when the port is
// first opened for a search: its stable /dev/serial/by-id name, its driver,
// and a USB latency timer that delays every reply (FTDI's default 16 ms
// costs more than a reply takes at 19200 bit/s). "" when there is nothing to
// say (no USB adapter, or Windows). The roots are parameters so that tests
// can hand in a tree of their own.
std::string DescribeAdapter(const std::string& port);
std::string DescribeAdapter(const std::string& port, const std::filesystem::path& sysRoot,
                            const std::filesystem::path& byIdDir);

// A latency timer above this many milliseconds is worth lowering.
inline constexpr int kHighLatencyTimerMs = 4;

} // namespace qvm
