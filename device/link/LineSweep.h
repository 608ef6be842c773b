#pragma once

#include "LineSettings.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qvm {

// The sweep that finds a device whatever its line settings: every baud rate
// of the serial dialog with even, no and odd parity (8 data bits, 1 stop bit;
// a device set to two stop bits still reads frames with one), each probed
// with the search's read. The first pass asks only the likely addresses on
// every line setting, the second, only when the first found nothing, every
// other address.

// The line settings in the order tried: `first` (the one in use, with 8 data
// bits and 1 stop bit), then the common ones (19200 even, 9600 none, ...),
// then the rest; each once.
std::vector<LineSettings> SweepLines(const LineSettings& first);

// The first pass's addresses: the address last used (when it is one from 1
// to 247) first, then those of 1, 2, 3 and 247 that it is not.
std::vector<std::uint8_t> LikelyAddresses(std::uint8_t lastUsed);

// The second pass's addresses: 1 to 247 without `likely`.
std::vector<std::uint8_t> OtherAddresses(const std::vector<std::uint8_t>& likely);

// A probe's reply timeout on `line`: the search's, plus the time the request
// and the reply take on the wire there, so that a slow line is not missed.
std::int32_t SweepReplyTimeoutMs(std::int32_t searchReplyTimeoutMs, const LineSettings& line);

// How many probes a sweep that finds nothing makes: every address on every
// line setting.
int SweepProbeCount(const LineSettings& first);

// How long a sweep that finds nothing waits for replies in all, with the
// given reply timeout on each line: both passes together ask every address
// on every line setting.
std::chrono::milliseconds SilentSweepDuration(const LineSettings& first,
                                              const std::function<std::int32_t(const LineSettings&)>& replyTimeoutMs);

// Where a sweep is when it puts the port on a line: its pass, the line
// setting within the pass, and the longest it can still take (every probe
// left unanswered), for the operator to see the whole sweep.
struct SweepPlace {
    int pass = 1; // from 1
    int passes = 2;
    int setting = 1; // from 1, within the pass
    int settings = 0;
    std::chrono::milliseconds left{0};

    bool operator==(const SweepPlace&) const = default;
};

// "pass 2 of 2, setting 3 of 27, at most 6 min 46 s left"
std::string SweepPlaceText(const SweepPlace& place);

struct SweepFound {
    LineSettings line;
    std::uint8_t slave = 0;
};

// What a sweep does on the port, supplied by the worker.
struct SweepSteps {
    // Puts the port on the line.
    std::function<void(const LineSettings& line, const SweepPlace& place)> useLine;
    // A probe's reply timeout on a line, for the time left.
    std::function<std::int32_t(const LineSettings& line)> replyTimeoutMs;
    // The search's read at this address; true when the device answered.
    std::function<bool(std::uint8_t slave)> probe;
    // After each probe: how many of the sweep's probes are done.
    std::function<void(int done)> progress;
    // The first pass found nothing; the second begins.
    std::function<void()> secondPass;
};

// Runs the sweep until the first device answers; nothing when none does.
std::optional<SweepFound> RunLineSweep(const LineSettings& first, std::uint8_t lastUsed, const SweepSteps& steps);

} // namespace qvm
