// Figures of the line-settings sweep at the program's own reply timeouts:
// how long it waits for replies before it finds a device at address 1 on
// each line setting, and in a complete sweep that finds nothing; beside them
// the naive sweep (every address on every setting at the search's 150 ms, in
// the order of the serial dialog's lists). Waits only: opening the port on
// each line and the found device's own reply add a few milliseconds.
#include "LineSweep.h"
#include "SerialDialogLists.h"
#include "WorkerTiming.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace qvm;

double Seconds(std::int64_t ms) { return static_cast<double>(ms) / 1000.0; }

// The waits before the probe of address 1 on each line in turn, with
// `probesBefore` silent probes on each line tried before it.
std::vector<std::int64_t> WaitsToFind(const std::vector<LineSettings>& lines, int probesBefore,
                                      const std::function<std::int32_t(const LineSettings&)>& timeout) {
    std::vector<std::int64_t> waits;
    std::int64_t sum = 0;
    for (const LineSettings& line : lines) {
        waits.push_back(sum);
        sum += static_cast<std::int64_t>(probesBefore) * timeout(line);
    }
    return waits;
}

void Report(const char* name, std::int64_t worstMs, std::int64_t silentMs) {
    std::printf("%-8s worst time to find address 1: %7.1f s   complete sweep, nothing found: %6.1f min\n", name,
                Seconds(worstMs), Seconds(silentMs) / 60.0);
}

} // namespace

int main() {
    const std::int32_t search = WorkerTiming{}.searchReplyTimeoutMs;
    const LineSettings stored; // 19200 even, the settings file's default
    const auto sweepTimeout = [search](const LineSettings& line) { return SweepReplyTimeoutMs(search, line); };

    // The sweep: the likely addresses (1, 2, 3, 247; the address box held
    // none) on every line before the one the device is on.
    const std::vector<LineSettings> lines = SweepLines(stored);
    const std::vector<std::int64_t> sweepWaits =
        WaitsToFind(lines, static_cast<int>(LikelyAddresses(0).size()), sweepTimeout);
    std::printf("The sweep, line by line (wait before address 1 answers):\n");
    for (std::size_t n = 0; n < lines.size(); ++n)
        std::printf("  %2zu %-16s %6.2f s  (reply timeout %d ms)\n", n + 1,
                    LineSummary(PreselectedDialogTexts(lines[n])).c_str(), Seconds(sweepWaits[n]),
                    sweepTimeout(lines[n]));
    Report("sweep", *std::max_element(sweepWaits.begin(), sweepWaits.end()),
           SilentSweepDuration(stored, sweepTimeout).count());

    // The naive sweep: baud rates in the list's order, parity None, Odd, Even.
    std::vector<LineSettings> naive;
    for (const char* baud : kBaudEntries)
        for (std::uint8_t parity = 0; parity < kParityEntries.size(); ++parity)
            naive.push_back({std::stoi(baud), parity, 0, 8});
    const auto naiveTimeout = [search](const LineSettings&) { return search; };
    const std::vector<std::int64_t> naiveWaits = WaitsToFind(naive, 247, naiveTimeout);
    std::int64_t naiveSilent = 0;
    for (const LineSettings& line : naive)
        naiveSilent += 247 * naiveTimeout(line);
    Report("naive", *std::max_element(naiveWaits.begin(), naiveWaits.end()), naiveSilent);
    std::printf("(the naive sweep's 150 ms is shorter than a probe and its reply take on the wire at 1200 "
                "bit/s with parity: %d ms)\n",
                SweepReplyTimeoutMs(0, {1200, 2, 0, 8}));
    return 0;
}
