#pragma once

#include "DATA_QVM.h"
#include "DeviceRoster.h"
#include "GroupReads.h"
#include "HttpExchange.h"
#include "LinkMonitor.h"
#include "SessionGate.h"
#include "WriteQueue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvm::web {

// One polled device at the moment the metrics describe.
struct DeviceMetrics {
    std::uint8_t slave = 0;
    DATA_QVM image;
    GroupReads reads; // taken with the image
    DevicePresence presence;
};

// The moment the metrics describe: copies taken when the request came.
struct MetricsState {
    std::vector<DeviceMetrics> devices; // in poll order
    LinkState link;
    WriteCounts writes;
    GroupReads::TimePoint now;
    std::optional<std::uint64_t> wrongPasswords; // on a network listen only
};

// The label value of the samples that are the line's or the program's,
// not one device's: the link's counters, its lost share and last full
// poll, the write counters and the wrong web passwords.
inline constexpr std::string_view kWholeLineSlave = "all";

// The "/metrics" document, in Prometheus' text format 0.0.4: for each
// polled device (label slave="N") the live readings (absent while there is
// no valid one), the relays (absent while not read in the latest poll), how
// long ago each register group was read, whether it answers and its
// version; for the whole line (slave="all") the link's counters and state,
// the write counters and, on a network listen, the wrong web passwords.
// Every family has its HELP and TYPE lines.
std::string MetricsDocument(const MetricsState& state);

// Answers "/metrics" from the program's live state, so that one Prometheus
// can watch every configurator of a fleet.
class Metrics {
public:
    // gate: the session gate of a network listen, whose wrong passwords
    // are counted; none on loopback.
    Metrics(const DeviceRoster& roster, const LinkMonitor& link, const WriteQueue& writes,
            const SessionGate* gate = nullptr);

    void operator()(HttpResponse& response) const;

private:
    const DeviceRoster& roster_;
    const LinkMonitor& link_;
    const WriteQueue& writes_;
    const SessionGate* gate_;
};

} // namespace qvm::web
