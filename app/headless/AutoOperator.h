#pragma once

#include "ExchangeArea.h"
#include "HeadlessHost.h"
#include "OperatorControls.h"

#include <optional>

namespace qvm {

// The operator of the headless program: once the port scan has ended it
// either types the address given on the command line into the address box
// and presses Start at once (polling begins only after the worker's
// address-box open), or presses Search and then Start when the search has
// enabled it. Runs on the main thread.
class AutoOperator {
public:
    AutoOperator(HeadlessHost& host, ExchangeArea& exchange, OperatorControls& controls, std::optional<int> slave);

    // What the host tells this operator.
    HeadlessHost::Events Events();

private:
    void SearchEnabled();
    void StartEnabled();
    void PressStart();

    HeadlessHost& host_;
    ExchangeArea& exchange_;
    OperatorControls& controls_;
    std::optional<int> slave_;
    bool searchPressed_ = false;
};

} // namespace qvm
