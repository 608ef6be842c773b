#pragma once

#include "DeviceRoster.h"
#include "ExchangeArea.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qvm {

// The operator's Start and the one-second timer's relay work, shared by every
// front end: the window's buttons and the headless program. What only a
// window has (buttons, hiding, the tray) stays with the window.
class OperatorControls {
public:
    using LogLine = std::function<void(const std::string&)>;
    using OpenBrowser = std::function<void(const std::string&)>; // empty: never open one

    OperatorControls(ExchangeArea& exchange, const DeviceRoster& roster, LogLine log, OpenBrowser openBrowser);

    // The local server address the Start line names and the browser opens.
    void SetServerAddress(std::string address) { serverAddress_ = std::move(address); }

    // Start: logs "Start <address> ....", takes the address box's number
    // (low 8 bits), enables polling and arms the browser launch. An address
    // text that is no whole number throws std::invalid_argument ("'x' is not
    // a valid integer value") after the log line, changing nothing else.
    void Start(const std::string& adrBoxText);

    // The address box changed: takes its number (low 8 bits); throws as
    // Start does, changing nothing.
    void AddressChanged(const std::string& adrBoxText);

    // The timer tick: relays every error handed over since the last tick
    // into the log, oldest first, after a line counting any that were
    // dropped (and drops a pending browser launch), or else opens the
    // browser once after Start; then, each time polling starts or moves to
    // another device, logs which ("Now polling address 5 (model TH-20,
    // firmware 2.10) on /dev/ttyUSB0"). true when errors were relayed.
    bool Tick();

    // The device's model and firmware once its version has been read, as a
    // log line ("Device found at address 5: firmware 3.01, model TH-30, on
    // /dev/ttyUSB0"): once for each device told; nothing otherwise.
    std::optional<std::string> DeviceTold();

    bool Started() const { return started_; }
    std::uint8_t SlaveAddress() const { return slaveAddress_; }

private:
    void TellPolledDevice();

    ExchangeArea& exchange_;
    const DeviceRoster& roster_;
    LogLine log_;
    OpenBrowser openBrowser_;
    std::string serverAddress_;
    bool openBrowserPending_ = false;
    bool started_ = false;
    std::uint8_t slaveAddress_ = 0;
    std::string deviceTold_;
    std::string pollingTold_; // the port and address last told polled
};

} // namespace qvm
