/*
 * Counts transactions by outcome for the link statistics.
 */
#include "LinkStatistics.h"

#include <array>
#include <utility>

namespace qvm {
namespace {

using Counter = std::uint64_t LinkStatistics::*;

// Bad CRCs and stray answers share badReplies; Ok has no entry, so it counts only in requests.
constexpr std::array<std::pair<TransactionOutcome, Counter>, 6> kFailureCounters{{
    {TransactionOutcome::Timeout, &LinkStatistics::timeouts},
    {TransactionOutcome::BadCrc, &LinkStatistics::badReplies},
    {TransactionOutcome::NotTheAnswer, &LinkStatistics::badReplies},
    {TransactionOutcome::PlatformFailure, &LinkStatistics::platformFailures},
    {TransactionOutcome::NoPort, &LinkStatistics::noPort},
    {TransactionOutcome::Exception, &LinkStatistics::exceptions},
}};

} // namespace

void LinkStatistics::Record(TransactionOutcome outcome) {
    // A transaction refused before sending is not counted at all, while NoPort counts as a request
    // and as an error.
    if (outcome == TransactionOutcome::NotSent)
        return;
    ++requests;
    for (const auto& [failure, counter] : kFailureCounters) {
        if (failure == outcome)
            ++(this->*counter);
    }
}

double LinkStatistics::LossPercent() const {
    // With 200 requests and 5 errors this gives 2.5.
    return requests == 0 ? 0.0 : 100.0 * static_cast<double>(Errors()) / static_cast<double>(requests);
}

} // namespace qvm
