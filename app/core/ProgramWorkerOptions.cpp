/*
 * Builds the worker's options from the port passed in, the core's remembered device and the
 * command line, with the trace callback holding host by reference.
 */
#include "ProgramWorkerOptions.h"

namespace qvm {

WorkerOptions ProgramWorkerOptions(const std::string& port, const ProgramCore& core, const CommandLine& commandLine,
                                   WorkerHost& host) {
    WorkerOptions options;
    // An empty port argument falls back to the remembered port, and when that is empty too, no
    // extra port is added.
    if (const std::string& first = port.empty() ? core.RememberedPort() : port; !first.empty())
        options.extraPorts.push_back(first);
    options.firstAddress = core.RememberedAddress();
    options.pollEveryFound = !commandLine.headless || commandLine.allSlaves;
    // Entry 0 of the slave list is skipped; only the later entries become extra polled addresses,
    // each cast to 8 bits.
    if (commandLine.headless)
        for (std::size_t n = 1; n < commandLine.slaves.size(); ++n)
            options.moreSlaves.push_back(static_cast<std::uint8_t>(commandLine.slaves[n]));
    if (commandLine.trace)
        options.trace = [&host](const std::string& frame) { host.AppendLog(frame); };
    return options;
}

} // namespace qvm
