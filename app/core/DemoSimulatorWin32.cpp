#include "DemoSimulator.h"

namespace qvm {

// The simulator needs a pseudo-terminal, which Windows does not have.
DemoSimulator::DemoSimulator(const std::filesystem::path&) {
    throw DemoSimulatorError("--demo: the simulated device runs on Linux only; connect a device and name its "
                             "port with --port COMn");
}

DemoSimulator::~DemoSimulator() { Stop(); }

void DemoSimulator::Stop() {}

} // namespace qvm
