#include "AutoOperator.h"

#include "PrintableText.h"

#include <array>
#include <string>

namespace qvm {
namespace {

// Device texts are kept as JSON string literals, quotes included.
std::string Unquoted(const std::string& text) {
    return text.size() >= 2 && text.front() == '"' && text.back() == '"' ? text.substr(1, text.size() - 2) : text;
}

constexpr std::string_view kNoDevice =
    "Headless: check the port, its line settings and the address; a service manager restarts the program";

struct Instead {
    std::string_view line;
    std::string_view instead; // empty: depends on --slave
};

constexpr std::array<Instead, 4> kInstead{{
    {"Select the correct port of the connected\r\ndevice and press 'Search' button", ""},
    {"Press 'Start' button for setting device", "Headless: no button to press; starting by itself"},
    {"Please check the device connection\r\nand restart the program", kNoDevice},
    {"Error open port !!!", kNoDevice},
}};

} // namespace

AutoOperator::AutoOperator(HeadlessHost& host, ExchangeArea& exchange, OperatorControls& controls,
                           const DeviceImage& image, std::optional<int> slave, bool detect,
                           std::function<void(const std::string&)> log)
    : host_(host), exchange_(exchange), controls_(controls), image_(image), slave_(slave), detect_(detect),
      log_(std::move(log)) {}

HeadlessHost::Events AutoOperator::Events() {
    return {[this] { SearchEnabled(); }, [this] { StartEnabled(); }};
}

void AutoOperator::SearchEnabled() {
    log_("Headless: port " + host_.PortText());
    if (slave_) {
        host_.SetAdrBoxText(std::to_string(*slave_));
        PressStart();
    } else if (!searchPressed_) {
        searchPressed_ = true;
        if (detect_)
            exchange_.RequestDetect();
        else
            exchange_.RequestSearch();
    }
}

void AutoOperator::StartEnabled() { PressStart(); }

void AutoOperator::PressStart() {
    if (controls_.Started())
        return;
    controls_.Start(host_.AdrBoxText());
}

void AutoOperator::Tick() {
    if (deviceLogged_ || !controls_.Started())
        return;
    const DATA_QVM device = image_.Snapshot();
    if (device.firmware.empty())
        return;
    deviceLogged_ = true;
    const LinkState link = exchange_.Link().State();
    log_("Device found at address " + std::to_string(link.slave) + ": firmware " +
         PrintableText(Unquoted(device.firmware)) + ", model " + PrintableText(Unquoted(device.model)) + ", on " +
         PrintableText(link.portName));
}

std::optional<std::string> HeadlessInstead(std::string_view line, std::optional<int> slave, bool detect) {
    for (const Instead& i : kInstead) {
        if (i.line != line)
            continue;
        if (detect && i.instead == kNoDevice)
            return "Headless: ending with exit code 1, as --detect found no device";
        if (!i.instead.empty())
            return std::string(i.instead);
        if (slave)
            return "Headless: no button to press; opening address " + std::to_string(*slave) + " directly (--slave)";
        return detect ? "Headless: no button to press; searching every line setting by itself (--detect)"
                      : "Headless: no button to press; searching the port by itself";
    }
    return std::nullopt;
}

} // namespace qvm
