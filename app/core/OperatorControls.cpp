#include "OperatorControls.h"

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

} // namespace

void ServeNoReadings(DeviceImage& image) {
    image.Update([](DATA_QVM& d) {
        d.temperature = kNoReading;
        d.humidity = kNoReading;
    });
}

OperatorControls::OperatorControls(ExchangeArea& exchange, DeviceImage& image, LogLine log, OpenBrowser openBrowser)
    : exchange_(exchange), image_(image), log_(std::move(log)), openBrowser_(std::move(openBrowser)) {}

void OperatorControls::Start(const std::string& adrBoxText) {
    log_("Start " + serverAddress_ + " ....");
    slaveAddress_ = AddressFromText(adrBoxText);
    exchange_.EnablePolling();
    openBrowserPending_ = true;
    started_ = true;
}

void OperatorControls::AddressChanged(const std::string& adrBoxText) { slaveAddress_ = AddressFromText(adrBoxText); }

bool OperatorControls::Tick() {
    const PostedErrors errors = exchange_.TakeErrors();
    if (!errors.texts.empty()) {
        openBrowserPending_ = false;
        if (errors.dropped > 0)
            log_(std::to_string(errors.dropped) + " older error message(s) dropped");
        // The readings stay: each is 9999 already when its own group's read
        // failed, and another group's error says nothing of it.
        for (const std::string& text : errors.texts)
            log_(text);
        return true;
    }
    if (openBrowserPending_) {
        openBrowserPending_ = false;
        if (openBrowser_)
            openBrowser_(serverAddress_);
    }
    return false;
}

} // namespace qvm
