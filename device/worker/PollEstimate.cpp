#include "PollEstimate.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <utility>

namespace qvm {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr int kReadRequestBytes = 8; // address, function, start, count, CRC
constexpr int kReplyOverhead = 5;    // address, function, byte count, CRC
// Simulated at most, in time and in transactions: a line too slow for every
// setting within them (a search that found hundreds of devices) gets a
// figure that says so, soon.
constexpr std::chrono::hours kLongestEstimate{4};
constexpr std::size_t kMostSteps = 100000;
// The version read: register 8000, then the text's registers.
constexpr int kVersionTextRegisters = 6;

microseconds StepTime(const PollPlan::Step& step, const LineModel& line) {
    if (step.kind == PollPlan::Step::Kind::Version)
        return TransactionTime(line, kReadRequestBytes, kReplyOverhead + 2) +
               TransactionTime(line, kReadRequestBytes, kReplyOverhead + 2 * kVersionTextRegisters);
    return TransactionTime(line, kReadRequestBytes, kReplyOverhead + 2 * kRegisterGroups[step.group].count);
}

// "1.0 s"
std::string Seconds(milliseconds span) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(span.count()) / 1000.0);
    return text;
}

} // namespace

microseconds TransactionTime(const LineModel& line, int requestBytes, int replyBytes) {
    const double characterUs = 1e6 * line.bitsPerCharacter / line.baud;
    // The silence of 3.5 characters (at least 1.75 ms) the next request waits for.
    const double silenceUs = std::max(3.5 * characterUs, 1750.0);
    const double us = characterUs * (requestBytes + replyBytes) + silenceUs;
    return std::chrono::duration_cast<microseconds>(line.deviceTurnaround) + microseconds(static_cast<long long>(us));
}

RefreshEstimate EstimateRefresh(std::size_t devices, const LineModel& line, const PlanTiming& timing,
                                std::optional<std::uint8_t> deadSlave) {
    PollPlan plan(timing);
    std::vector<std::uint8_t> slaves;
    for (std::size_t n = 1; n <= devices; ++n)
        slaves.push_back(static_cast<std::uint8_t>(n));
    plan.SetSlaves(slaves);

    using TimePoint = PollPlan::TimePoint;
    const TimePoint start{};
    TimePoint now = start;
    // From the first cycles on (the versions read), until every group of
    // every answering device has been read three times more, and long enough
    // for a dead device's tries at short pauses and at the longest.
    const TimePoint settled = start + std::chrono::seconds(10);
    const TimePoint triesSeen = start + 3 * timing.longestRetry;
    const std::size_t pairs = (devices - (deadSlave ? 1 : 0)) * kRegisterGroups.size();
    std::map<std::pair<std::uint8_t, std::size_t>, std::pair<TimePoint, int>> reads;
    std::size_t measured = 0; // pairs read three times since settled
    RefreshEstimate worst;
    for (std::size_t steps = 0;
         (measured < pairs || now < triesSeen) && now < start + kLongestEstimate && steps < kMostSteps; ++steps) {
        const std::optional<PollPlan::Step> step = plan.Next(now);
        if (!step) {
            now = plan.NextCycle();
            continue;
        }
        const bool silent = deadSlave && step->slave == *deadSlave;
        now += silent ? microseconds(line.replyTimeout) : StepTime(*step, line);
        plan.Done(*step, silent ? PollPlan::Reply::Silent : PollPlan::Reply::Answered, now);
        if (silent || step->kind == PollPlan::Step::Kind::Version)
            continue;
        auto& [last, count] = reads[{step->slave, step->group}];
        if (now > settled) {
            if (count > 0) {
                milliseconds& figure = kReadingGroups.test(step->group) ? worst.readings : worst.settings;
                figure = std::max(figure, std::chrono::ceil<milliseconds>(now - last));
            }
            if (++count == 3)
                ++measured;
        }
        last = now;
    }
    worst.complete = measured == pairs;
    return worst;
}

std::string RefreshLine(std::size_t devices, const LineModel& line, const PlanTiming& timing) {
    const RefreshEstimate all = EstimateRefresh(devices, line, timing);
    std::string text = "Polling " + std::to_string(devices) + (devices == 1 ? " device" : " devices") + " at " +
                       std::to_string(line.baud) + " bit/s: readings every " + Seconds(all.readings) +
                       ", each setting within " + (all.complete ? "" : "more than ") + Seconds(all.settings);
    if (devices > 1) {
        const RefreshEstimate oneDead = EstimateRefresh(devices, line, timing, static_cast<std::uint8_t>(devices));
        text += "; with one absent, readings within " + Seconds(oneDead.readings);
    }
    return text;
}

} // namespace qvm
