#pragma once

#include "ProgramCore.h"
#include "TModbus.h"
#include "WorkerHost.h"

#include <string>

namespace qvm {

// The worker's options as the program runs it: the given port, else the one
// remembered, scanned first (so that it heads the port box when it opens);
// the remembered address probed first in a search; the worker's own timing;
// and with trace every frame logged through the host.
WorkerOptions ProgramWorkerOptions(const std::string& port, const ProgramCore& core, bool trace, WorkerHost& host);

} // namespace qvm
