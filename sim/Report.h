#pragma once

#include <string_view>

namespace qvm::sim {

// Writes one line to standard output and flushes it at once, so that a
// reader sees each handled request as it happens.
void Report(std::string_view line);

} // namespace qvm::sim
