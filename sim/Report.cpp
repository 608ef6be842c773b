/*
 * Writes a newline-terminated line to stdout and flushes it immediately.
 */
#include "Report.h"

#include <cstdio>

namespace qvm::sim {

void Report(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace qvm::sim
