#pragma once

#include "WorkerTiming.h"

namespace qvm {

// The worker's pauses and reply timeouts: the defaults, unless the
// environment variable QVM_TEST_FAST_TIMING is "1", which the program's own
// tests set to run the whole flow in a few seconds on a simulated device.
// Not an operator setting: it is left out of --help on purpose.
WorkerTiming ProgramTiming();

} // namespace qvm
