#pragma once

namespace qvm {

// SIGINT and SIGTERM taken as readable events on a descriptor instead of by
// a handler. Construct it before any thread starts: the threads inherit the
// blocked mask, so the signals reach only this descriptor.
class TerminationSignals {
public:
    TerminationSignals();
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    int Fd() const { return fd_; }
    // Reads the signals that arrived; true when there was one.
    bool Take();

private:
    int fd_ = -1;
};

} // namespace qvm
