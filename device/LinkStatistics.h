#pragma once

#include <cstdint>

namespace qvm {

// The worker's transactions with the device (version reads, polls, writes;
// not the search's probes) and how they failed.
struct LinkStatistics {
    std::uint64_t requests = 0;
    std::uint64_t timeouts = 0;         // -4: the reply was short within the reply timeout
    std::uint64_t badReplies = 0;       // -1 with the port working: a bad CRC, or not the answer to the request
    std::uint64_t platformFailures = 0; // -1 from the platform: the device hung up or went away
    std::uint64_t noPort = 0;           // no port was open

    // Counts one transaction's result; portWasOpen and linkBroken as the
    // port reported them before and after it.
    void Record(std::int32_t result, bool portWasOpen, bool linkBroken);

    std::uint64_t Errors() const { return timeouts + badReplies + platformFailures + noPort; }
    // Failed transactions in percent of all; 0 without any.
    double LossPercent() const;
};

} // namespace qvm
