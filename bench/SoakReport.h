#pragma once

#include "SoakRun.h"

namespace qvm::soak {

// Prints the figures of a run and each check, then PASS or FAIL; true on PASS.
bool ReportSoak(const SoakResult& result);

} // namespace qvm::soak
