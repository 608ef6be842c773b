#pragma once

#include "LinkStatistics.h"
#include "TransactionOutcome.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace qvm {

// What the worker knows of its link to the device at one moment.
struct LinkState {
    LinkStatistics statistics;
    // The device whose version was read last; empty and 0 before.
    std::string portName;
    std::uint8_t slave = 0;
    // The last poll got every register group and was decoded, and no
    // transaction has failed since.
    bool deviceAnswers = false;
    // When that poll was decoded; nothing before the first.
    std::optional<std::chrono::system_clock::time_point> lastFullPoll;
};

// The worker's link state for readers on other threads (the web front's
// metrics): the worker writes it, anyone takes a copy.
class LinkMonitor {
public:
    // Counts one transaction; a failed one means the device no longer
    // answers, until a poll gets every answer again.
    void Record(TransactionOutcome outcome);
    // The version of the device at slave on portName has been read.
    void DeviceFound(std::string portName, std::uint8_t slave);
    // A poll that got every register group has been decoded at `when`.
    void FullPollDecoded(std::chrono::system_clock::time_point when);

    LinkState State() const;

private:
    mutable std::mutex mutex_;
    LinkState state_;
};

} // namespace qvm
