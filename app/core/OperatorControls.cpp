#include "OperatorControls.h"

#include "PrintableText.h"
#include "WholeNumber.h"

#include <stdexcept>

namespace qvm {
namespace {

std::uint8_t AddressFromText(const std::string& text) {
    const auto value = ParseWholeNumber<std::int32_t>(text);
    if (!value)
        throw std::invalid_argument("'" + text + "' is not a valid integer value");
    return static_cast<std::uint8_t>(*value);
}

// Device texts are kept as JSON string literals, quotes included.
std::string Unquoted(const std::string& text) {
    return text.size() >= 2 && text.front() == '"' && text.back() == '"' ? text.substr(1, text.size() - 2) : text;
}

} // namespace

OperatorControls::OperatorControls(ExchangeArea& exchange, const DeviceRoster& roster, LogLine log,
                                   OpenBrowser openBrowser)
    : exchange_(exchange), roster_(roster), log_(std::move(log)), openBrowser_(std::move(openBrowser)) {}

void OperatorControls::Start(const std::string& adrBoxText) {
    log_("Start " + serverAddress_ + " ....");
    slaveAddress_ = AddressFromText(adrBoxText);
    exchange_.EnablePolling();
    openBrowserPending_ = true;
    started_ = true;
}

void OperatorControls::AddressChanged(const std::string& adrBoxText) { slaveAddress_ = AddressFromText(adrBoxText); }

std::optional<std::string> OperatorControls::DeviceTold() {
    const DATA_QVM device = roster_.Chosen().image->Snapshot();
    if (device.firmware.empty())
        return std::nullopt;
    const LinkState link = exchange_.Link().State();
    // The version is in the image a moment before the link names its device.
    if (link.portName.empty())
        return std::nullopt;
    std::string line = "Device found at address " + std::to_string(link.slave) + ": firmware " +
                       PrintableText(Unquoted(device.firmware)) + ", model " + PrintableText(Unquoted(device.model)) +
                       ", on " + PrintableText(link.portName);
    if (line == deviceTold_)
        return std::nullopt;
    deviceTold_ = line;
    return line;
}

bool OperatorControls::Tick() {
    const PostedErrors errors = exchange_.TakeErrors();
    const bool relayed = !errors.texts.empty();
    if (relayed) {
        openBrowserPending_ = false;
        if (errors.dropped > 0)
            log_(std::to_string(errors.dropped) + " older error message(s) dropped");
        // The readings stay: each is 9999 already when its own group's read
        // failed, and another group's error says nothing of it.
        for (const std::string& text : errors.texts)
            log_(text);
    } else if (openBrowserPending_) {
        openBrowserPending_ = false;
        if (openBrowser_)
            openBrowser_(serverAddress_);
    }
    TellPolledDevice();
    return relayed;
}

void OperatorControls::TellPolledDevice() {
    // The link first: the worker puts a device's version into the image
    // before it names the device polled.
    const LinkState link = exchange_.Link().State();
    const std::string polled = link.portName + '\n' + std::to_string(link.slave);
    if (!link.polled || polled == pollingTold_)
        return;
    pollingTold_ = polled;
    const DATA_QVM device = roster_.Chosen().image->Snapshot();
    const std::string model = PrintableText(Unquoted(device.model));
    const std::string firmware = PrintableText(Unquoted(device.firmware));
    log_("Now polling address " + std::to_string(link.slave) +
         (device.firmware.empty() ? " (its version could not be read)"
                                  : " (model " + model + ", firmware " + firmware + ")") +
         " on " + PrintableText(link.portName));
}

} // namespace qvm
