#include "ProgramWorkerOptions.h"

namespace qvm {

WorkerOptions ProgramWorkerOptions(const std::string& port, bool trace, WorkerHost& host) {
    WorkerOptions options;
    if (!port.empty())
        options.extraPorts.push_back(port);
    if (trace)
        options.trace = [&host](const std::string& frame) { host.AppendLog(frame); };
    return options;
}

} // namespace qvm
