// qvm-configurator-window: the QVM device configurator with its window (Qt).
// Users start it as qvm-configurator, which replaces itself with this.
#include "ProgramPair.h"
#include "WindowProgram.h"

int main(int argc, char** argv) {
    return qvm::RunProgramPair(argc, argv, qvm::ProgramMode::Window,
                               [&argc, argv](const qvm::CommandLine& commandLine, const std::filesystem::path& program) {
                                   return qvm::RunWindow(argc, argv, commandLine, program);
                               });
}
