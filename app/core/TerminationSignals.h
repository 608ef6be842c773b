#pragma once

#include "UniqueFd.h"

namespace qvm {

// SIGINT and SIGTERM taken as readable events on a descriptor instead of by
// a handler. Construct it before any thread starts: the threads inherit the
// blocked mask, so the signals reach only this descriptor.
class TerminationSignals {
public:
    TerminationSignals();

    int Fd() const { return fd_.Get(); }
    // Reads the signals that arrived; true when there was one.
    bool Take();

private:
    UniqueFd fd_;
};

} // namespace qvm
