#pragma once

#include "TModbus.h"
#include "WorkerHost.h"

#include <string>

namespace qvm {

// The worker's options as the program runs it: the given port (if any)
// scanned first, the worker's own timing, and with trace every frame logged
// through the host.
WorkerOptions ProgramWorkerOptions(const std::string& port, bool trace, WorkerHost& host);

} // namespace qvm
