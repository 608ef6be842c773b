/*
 * Formats link statistics as one summary line with the request count, each error kind and the loss
 * percentage.
 */
#include "StatisticsLine.h"

#include <cstdio>

namespace qvm {

std::string StatisticsLine(const LinkStatistics& s) {
    char loss[32];
    // The loss is printed with two decimals and a literal percent sign, and snprintf truncates
    // rather than overruns the buffer.
    std::snprintf(loss, sizeof loss, "%.2f%%", s.LossPercent());
    return "Link statistics: " + std::to_string(s.requests) + " requests, " + std::to_string(s.Errors()) + " errors (" +
           std::to_string(s.timeouts) + " timeouts, " + std::to_string(s.badReplies) + " bad replies, " +
           std::to_string(s.platformFailures) + " platform failures, " + std::to_string(s.noPort) + " without port, " +
           std::to_string(s.exceptions) + " refused), " + loss + " lost";
}

} // namespace qvm
