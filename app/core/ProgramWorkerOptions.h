#pragma once

#include "CommandLine.h"
#include "ProgramCore.h"
#include "TModbus.h"
#include "WorkerHost.h"

#include <string>

namespace qvm {

// The worker's options as the program runs it: the given port, else the one
// remembered, scanned first (so that it heads the port box when it opens);
// the remembered address probed first in a search; the worker's own timing;
// with --trace every frame logged through the host; the devices polled
// besides the one found: in the window every one the search found, headless
// those of --slave's list or, with --slave all, every one found.
WorkerOptions ProgramWorkerOptions(const std::string& port, const ProgramCore& core, const CommandLine& commandLine,
                                   WorkerHost& host);

} // namespace qvm
