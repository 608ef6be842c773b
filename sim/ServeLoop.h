#pragma once

#include "RequestServer.h"
#include "SignalWatch.h"

namespace qvm::sim {

// Serves frames as they arrive until SIGTERM or SIGINT, or until nobody
// reads standard output any more (the process that started the simulator
// has gone), without using the processor while the line is idle.
void ServeUntilStopped(RequestServer& server, int terminalFd, const SignalWatch& signals);

} // namespace qvm::sim
