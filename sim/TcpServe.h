#pragma once

#include "RequestServer.h"
#include "SignalWatch.h"

namespace qvm::sim {

// --tcp: the devices behind a Modbus TCP gateway, served by libmodbus's own
// TCP server on 127.0.0.1:port (0: a free port). Reports the gateway's name
// as the master gives it ("tcp://127.0.0.1:1502") as the first line, then
// serves every connection it accepts until SIGTERM or SIGINT, or until
// nobody reads standard output any more.
void ServeTcpUntilStopped(RequestServer& server, int port, const SignalWatch& signals, const std::string& readyLine);

} // namespace qvm::sim
