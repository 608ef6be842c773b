#include "AutoOperator.h"

#include <array>
#include <string>

namespace qvm {
namespace {

// Shared by two entries; HeadlessInstead compares against it by content to swap in the --detect
// exit line.
constexpr std::string_view kNoDevice =
    "Headless: check the port, its line settings and the address; a service manager restarts the program";

struct Instead {
    std::string_view line;
    std::string_view instead; // empty: depends on --slave
};

// Lines are matched exactly, CR LF included, so a prompt whose text differs in any character gets
// no replacement.
constexpr std::array<Instead, 4> kInstead{{
    {"Select the correct port of the connected\r\ndevice and press 'Search' button", ""},
    {"Press 'Start' button for setting device", "Headless: no button to press; starting by itself"},
    {"Please check the device connection\r\nand restart the program", kNoDevice},
    {"Error open port !!!", kNoDevice},
}};

} // namespace

AutoOperator::AutoOperator(HeadlessHost& host, ExchangeArea& exchange, OperatorControls& controls,
                           std::optional<int> slave, bool detect, std::function<void(const std::string&)> log,
                           bool wholeSearch)
    : host_(host), exchange_(exchange), controls_(controls), slave_(slave), detect_(detect), wholeSearch_(wholeSearch),
      log_(std::move(log)) {}

HeadlessHost::Events AutoOperator::Events() {
    return {[this] { SearchEnabled(); }, [this](bool searchGoesOn) { StartEnabled(searchGoesOn); }};
}

void AutoOperator::SearchEnabled() {
    log_("Headless: port " + host_.ChosenPort());
    // No searchPressed_ check here: each AwaitingSearch stage types the address again, and
    // PressStart's Started() check keeps it from starting twice.
    if (slave_) {
        host_.SetAdrBoxText(std::to_string(*slave_));
        PressStart();
    } else if (!searchPressed_) {
        // Set before the request, so later AwaitingSearch stages do not search again.
        searchPressed_ = true;
        if (detect_)
            exchange_.RequestDetect();
        else
            exchange_.RequestSearch();
    }
}

void AutoOperator::StartEnabled(bool searchGoesOn) {
    // With wholeSearch on and searchGoesOn true, nothing happens yet; the later DeviceReady stage,
    // with searchGoesOn false, presses Start.
    if (!(searchGoesOn && wholeSearch_))
        PressStart();
}

void AutoOperator::PressStart() {
    if (controls_.Started())
        return;
    controls_.Start(host_.ChosenAddress());
}

void AutoOperator::Tick() {
    // Logs at most once, and only after Start; DeviceTold gives nothing until the device has
    // answered.
    if (deviceLogged_ || !controls_.Started())
        return;
    if (const auto told = controls_.DeviceTold()) {
        deviceLogged_ = true;
        log_(*told);
    }
}

std::optional<std::string> HeadlessInstead(std::string_view line, std::optional<int> slave, bool detect) {
    for (const Instead& i : kInstead) {
        if (i.line != line)
            continue;
        // With --detect, a no-device line yields the exit line instead of kNoDevice's advice.
        if (detect && i.instead == kNoDevice)
            return "Headless: ending with exit code 1, as --detect found no device";
        if (!i.instead.empty())
            return std::string(i.instead);
        // Only the first entry reaches this point, as its replacement is empty: --slave wins over
        // --detect.
        if (slave)
            return "Headless: no button to press; opening address " + std::to_string(*slave) + " directly (--slave)";
        return detect ? "Headless: no button to press; searching every line setting by itself (--detect)"
                      : "Headless: no button to press; searching the port by itself";
    }
    return std::nullopt;
}

} // namespace qvm
