#pragma once

#include "DeviceRoster.h"
#include "LinkStatistics.h"
#include "TransactionOutcome.h"

#include <bitset>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace qvm {

// What the worker knows of its link to the device at one moment.
struct LinkState {
    using TimePoint = std::chrono::steady_clock::time_point;
    static constexpr std::chrono::seconds kAnsweringWindow = DevicePresence::kAnsweringWindow;
    // The share of lost replies is taken over this many latest requests.
    static constexpr std::size_t kRecentRequests = 100;

    LinkStatistics statistics;
    // The device polled, else the one whose version was read last; empty
    // and 0 before.
    std::string portName;
    std::uint8_t slave = 0;
    // portName and slave name the device polled, not only one found.
    bool polled = false;
    // When the device last answered a request (a refusal is an answer);
    // nothing before the first answer, nor since the port failed.
    std::optional<TimePoint> lastAnswer;
    // When the last poll that got every register group was decoded;
    // nothing before the first.
    std::optional<std::chrono::system_clock::time_point> lastFullPoll;
    // Of the latest requests (at most kRecentRequests), how many there were
    // and how many got no usable reply.
    std::size_t recentRequests = 0;
    std::size_t recentLost = 0;

    // The device answered within kAnsweringWindow before `now`: a noisy
    // line that loses some replies still has an answering device.
    bool AnswersAt(TimePoint now) const { return lastAnswer && now - *lastAnswer < kAnsweringWindow; }
    // recentLost of recentRequests, 0 to 1; 0 without any request.
    double RecentLossShare() const {
        return recentRequests == 0 ? 0.0 : static_cast<double>(recentLost) / static_cast<double>(recentRequests);
    }
};

// The worker's link state for readers on other threads (the web front's
// metrics): the worker writes it, anyone takes a copy.
class LinkMonitor {
public:
    // Counts one transaction that ended at `when`.
    void Record(TransactionOutcome outcome, LinkState::TimePoint when);
    // The version of the device at slave on portName has been read.
    void DeviceFound(std::string portName, std::uint8_t slave);
    // The device at slave on portName is polled from now on.
    void DevicePolled(std::string portName, std::uint8_t slave);
    // A poll that got every register group has been decoded at `when`.
    void FullPollDecoded(std::chrono::system_clock::time_point when);

    LinkState State() const;

private:
    mutable std::mutex mutex_;
    LinkState state_;
    // The latest requests' ends, a bit set for each lost reply; next_ is
    // where the next one goes.
    std::bitset<LinkState::kRecentRequests> lost_;
    std::size_t next_ = 0;
};

} // namespace qvm
