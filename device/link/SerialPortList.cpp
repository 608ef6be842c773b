/*
 * Finds the serial ports to offer and describes USB adapters for the log. ListSerialPorts scans
 * the tty entries in sysfs and keeps each one that has a backing device, is not an empty 8250
 * slot, and also exists in the device folder. It sorts them by their trailing number, caps them at
 * kMaxSerialPorts and returns full device paths. A set environment variable replaces the scan with
 * its own list. DescribeAdapter resolves a port to its real device and builds one line from its
 * by-id link, driver and latency timer, or returns "" for a port that is not a USB adapter.
 */
#include "SerialPortList.h"

#include "PrintableText.h"
#include "SmallFileText.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <string_view>
#include <system_error>

namespace qvm {
namespace {

namespace fs = std::filesystem;

// "ttyUSB10" -> ("ttyUSB", 10); a name without a trailing number sorts first.
std::pair<std::string, unsigned long> NaturalKey(const std::string& name) {
    std::size_t digits = name.size();
    // Steps back over the trailing digits: for "ttyUSB10" this stops at 6, leaving the number
    // "10".
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1])))
        --digits;
    const std::string number = name.substr(digits);
    // Nine digits at most always fits even a 32-bit unsigned long, so stoul cannot throw; a longer
    // number counts as 0.
    return {name.substr(0, digits), number.empty() || number.size() > 9 ? 0 : std::stoul(number)};
}

bool IsSerialDevice(const fs::path& entry) {
    std::error_code ec;
    if (!fs::exists(entry / "device", ec))
        return false;
    // 8250-style slots report their UART type; 0 means nothing is fitted.
    std::istringstream type(SmallFileText(entry / "type"));
    int uart = 0;
    // Only a type that reads as 0 excludes the entry; a missing or unreadable type file leaves it
    // listed.
    return !(type >> uart) || uart != 0;
}

// The /dev/serial/by-id link that leads to the same device, if any.
std::string ByIdName(const fs::path& device, const fs::path& byIdDir) {
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(byIdDir, ec)) {
        std::error_code same;
        if (fs::equivalent(e.path(), device, same))
            return e.path().filename().string();
    }
    return "";
}

// A small number from a sysfs attribute; -1 when there is none.
int ReadNumber(const fs::path& file) {
    std::istringstream in(SmallFileText(file));
    int value = -1;
    if (!(in >> value))
        return -1;
    return value;
}

// A kSerialPortsVariable list's device paths, at most kMaxSerialPorts;
// empty entries are skipped.
std::vector<std::string> NamedSerialPorts(std::string_view list) {
    std::vector<std::string> paths;
    // The <= runs one more pass after the last colon so the final entry is taken; "a::b" yields
    // "a" and "b", and the loop ends once start passes the end.
    for (std::size_t start = 0; start <= list.size() && paths.size() < kMaxSerialPorts;) {
        const std::size_t colon = std::min(list.find(':', start), list.size());
        if (colon > start)
            paths.emplace_back(list.substr(start, colon - start));
        start = colon + 1;
    }
    return paths;
}

} // namespace

std::string DescribeAdapter(const std::string& port, const fs::path& sysRoot, const fs::path& byIdDir) {
    std::error_code ec;
    const fs::path device = fs::canonical(port, ec);
    if (ec)
        return "";
    const std::string name = device.filename().string();
    const fs::path tty = sysRoot / "class" / "tty" / name / "device";
    const std::string driver = fs::read_symlink(tty / "driver", ec).filename().string();
    const std::string byId = ByIdName(device, byIdDir);
    // The usb-serial attribute exists only for USB adapters, so -1 here marks a built-in or other
    // port.
    const int latencyMs = ReadNumber(sysRoot / "bus" / "usb-serial" / "devices" / name / "latency_timer");
    // Only USB adapters: a built-in UART has nothing worth a line.
    if (byId.empty() && latencyMs < 0)
        return "";

    std::ostringstream line;
    line << port;
    if (!byId.empty())
        line << " is " << PrintableText(byId);
    if (!driver.empty())
        line << (byId.empty() ? " uses driver " : " (driver ") << PrintableText(driver) << (byId.empty() ? "" : ")");
    if (latencyMs > kHighLatencyTimerMs)
        line << "; its latency timer of " << latencyMs << " ms delays every reply by up to " << latencyMs
             << " ms: 'echo 1 | sudo tee /sys/bus/usb-serial/devices/" << PrintableText(name)
             << "/latency_timer' lowers it until the adapter is plugged in again";
    return line.str();
}

std::string DescribeAdapter(const std::string& port) { return DescribeAdapter(port, "/sys", "/dev/serial/by-id"); }

std::vector<std::string> ListSerialPorts(const fs::path& sysClassTty, const fs::path& devDir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(sysClassTty, ec)) {
        const std::string name = e.path().filename().string();
        if (IsSerialDevice(e.path()) && fs::exists(devDir / name, ec))
            names.push_back(name);
    }
    // Sorting before the cap keeps the lowest-numbered ports, and ttyS2 sorts before ttyS10.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return NaturalKey(a) < NaturalKey(b); });
    if (names.size() > kMaxSerialPorts)
        names.resize(kMaxSerialPorts);

    std::vector<std::string> paths;
    paths.reserve(names.size());
    for (const std::string& n : names)
        paths.push_back((devDir / n).string());
    return paths;
}

std::vector<std::string> ListSerialPorts() {
    // A variable that is set but empty yields no ports at all and does not fall back to the scan.
    if (const char* named = std::getenv(kSerialPortsVariable))
        return NamedSerialPorts(named);
    return ListSerialPorts("/sys/class/tty", "/dev");
}

} // namespace qvm
