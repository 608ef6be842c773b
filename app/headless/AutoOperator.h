#pragma once

#include "ExchangeArea.h"
#include "HeadlessHost.h"
#include "OperatorControls.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qvm {

// The operator of the headless program: once the port scan has ended it
// logs the port it goes on with, then either types the address given on the command line into the address box
// and presses Start at once (polling begins only after the worker's
// address-box open), or presses Search (with --detect: the serial dialog's
// Detect) and then Start when the search or sweep has enabled it. Once the
// device has told its version, it logs which device it found and on which
// port. Runs on the main thread.
class AutoOperator {
public:
    // wholeSearch: Start waits for the search's end, which lists every
    // device to poll (--slave all), instead of ending it with the first found.
    AutoOperator(HeadlessHost& host, ExchangeArea& exchange, OperatorControls& controls, std::optional<int> slave,
                 bool detect, std::function<void(const std::string&)> log, bool wholeSearch = false);

    // What the host tells this operator.
    HeadlessHost::Events Events();
    // Once a timer interval.
    void Tick();

private:
    void SearchEnabled();
    void StartEnabled(bool searchGoesOn);
    void PressStart();

    HeadlessHost& host_;
    ExchangeArea& exchange_;
    OperatorControls& controls_;
    std::optional<int> slave_;
    bool detect_;
    bool wholeSearch_;
    std::function<void(const std::string&)> log_;
    bool searchPressed_ = false;
    bool deviceLogged_ = false;
};

// What a headless log says in place of a prompt to press a button, or after
// a line that asks the operator to restart: what the program does instead,
// as there is no one to do it. Nothing for other lines.
std::optional<std::string> HeadlessInstead(std::string_view line, std::optional<int> slave, bool detect);

} // namespace qvm
