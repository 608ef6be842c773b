#include "SerialPortList.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <system_error>

namespace qvm {
namespace {

namespace fs = std::filesystem;

// "ttyUSB10" -> ("ttyUSB", 10); a name without a trailing number sorts first.
std::pair<std::string, unsigned long> NaturalKey(const std::string& name) {
    std::size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1])))
        --digits;
    const std::string number = name.substr(digits);
    return {name.substr(0, digits), number.empty() || number.size() > 9 ? 0 : std::stoul(number)};
}

bool IsSerialDevice(const fs::path& entry) {
    std::error_code ec;
    if (!fs::exists(entry / "device", ec))
        return false;
    // 8250-style slots report their UART type; 0 means nothing is fitted.
    std::ifstream type(entry / "type");
    int uart = 0;
    return !(type >> uart) || uart != 0;
}

// Names from the kernel and udev carry the USB maker's own texts: only
// printable ASCII goes into a log line.
std::string Printable(std::string text) {
    constexpr std::size_t kMaxLength = 120;
    if (text.size() > kMaxLength)
        text.resize(kMaxLength);
    for (char& c : text)
        if (c < 0x20 || c > 0x7E)
            c = '?';
    return text;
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
    std::ifstream in(file);
    int value = -1;
    if (!(in >> value))
        return -1;
    return value;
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
    const int latencyMs = ReadNumber(sysRoot / "bus" / "usb-serial" / "devices" / name / "latency_timer");
    // Only USB adapters: a built-in UART has nothing worth a line.
    if (byId.empty() && latencyMs < 0)
        return "";

    std::ostringstream line;
    line << port;
    if (!byId.empty())
        line << " is " << Printable(byId);
    if (!driver.empty())
        line << (byId.empty() ? " uses driver " : " (driver ") << Printable(driver) << (byId.empty() ? "" : ")");
    if (latencyMs > kHighLatencyTimerMs)
        line << "; its latency timer of " << latencyMs << " ms delays every reply by up to " << latencyMs
             << " ms: 'echo 1 | sudo tee /sys/bus/usb-serial/devices/" << Printable(name)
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

std::vector<std::string> ListSerialPorts() { return ListSerialPorts("/sys/class/tty", "/dev"); }

} // namespace qvm
