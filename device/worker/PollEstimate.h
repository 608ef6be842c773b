#pragma once

#include "PollPlan.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace qvm {

// What a transaction costs on a serial line, for the refresh the plan can give.
struct LineModel {
    std::int32_t baud = 19200;
    int bitsPerCharacter = 11; // start, 8 data, parity, stop
    // From the request's last byte to the reply's first: the device's own
    // time, which the program does not know; a QVM answers well within it.
    std::chrono::milliseconds deviceTurnaround{10};
    std::chrono::milliseconds replyTimeout{1000};
};

// How stale a device's values get at most, in the plan's steady state.
struct RefreshEstimate {
    std::chrono::milliseconds readings{}; // between two reads of its readings
    std::chrono::milliseconds settings{}; // between two reads of one settings group
    // Every group was seen read again; else settings is the longest seen so far.
    bool complete = true;
};

// The plan run on a simulated clock over `devices` devices (addresses 1 to
// devices), each transaction taking its time on `line`, until its steady
// state has been seen; with deadSlave, that device never answers. The
// figures are for the devices that answer.
RefreshEstimate EstimateRefresh(std::size_t devices, const LineModel& line, const PlanTiming& timing,
                                std::optional<std::uint8_t> deadSlave = std::nullopt);

// The time of one transaction on the line: the request, the reply, and the
// silence before the next request.
std::chrono::microseconds TransactionTime(const LineModel& line, int requestBytes, int replyBytes);

// "Polling 5 devices at 19200 bit/s: readings every 1.0 s, each setting
// within 3.0 s; with one absent, readings within 2.1 s", for the log.
std::string RefreshLine(std::size_t devices, const LineModel& line, const PlanTiming& timing);

} // namespace qvm
