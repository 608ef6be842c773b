#pragma once

#include "LinkStatistics.h"

#include <string>

namespace qvm {

// One line for the end of a run, e.g. "Link statistics: 1600 requests,
// 3 errors (2 timeouts, 1 bad replies, 0 platform failures, 0 without port),
// 0.19% lost".
std::string StatisticsLine(const LinkStatistics& s);

} // namespace qvm
