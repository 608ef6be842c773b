#pragma once

#include "TransactionOutcome.h"

#include <cstdint>

namespace qvm {

// The worker's transactions with the device (version reads, polls, writes;
// not the search's probes) and how they failed.
struct LinkStatistics {
    std::uint64_t requests = 0;
    std::uint64_t timeouts = 0;         // the reply was short within the reply timeout
    std::uint64_t badReplies = 0;       // a bad CRC, or not the answer to the request
    std::uint64_t platformFailures = 0; // the device hung up or went away
    std::uint64_t noPort = 0;           // no port was open
    std::uint64_t exceptions = 0;       // the device refused the request with an exception code

    // Counts one transaction; one refused before sending is none.
    void Record(TransactionOutcome outcome);

    std::uint64_t Errors() const { return timeouts + badReplies + platformFailures + noPort + exceptions; }
    // Failed transactions in percent of all; 0 without any.
    double LossPercent() const;
};

} // namespace qvm
