#include "ProgramWorkerOptions.h"

namespace qvm {

WorkerOptions ProgramWorkerOptions(const std::string& port, const ProgramCore& core, bool trace, WorkerHost& host) {
    WorkerOptions options;
    if (const std::string& first = port.empty() ? core.RememberedPort() : port; !first.empty())
        options.extraPorts.push_back(first);
    options.firstAddress = core.RememberedAddress();
    if (trace)
        options.trace = [&host](const std::string& frame) { host.AppendLog(frame); };
    return options;
}

} // namespace qvm
