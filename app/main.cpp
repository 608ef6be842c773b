// qvm-configurator: the QVM device configurator. Runs --headless and the
// settings commands itself, with no toolkit loaded; the window is
// qvm-configurator-window's.
#include "CommandSession.h"
#include "HeadlessProgram.h"
#include "ProgramPair.h"

int main(int argc, char** argv) {
    return qvm::RunProgramPair(argc, argv, qvm::ProgramMode::Headless,
                               [](const qvm::CommandLine& commandLine, const std::filesystem::path& program) {
                                   return commandLine.command ? qvm::RunSettingsCommand(commandLine, program)
                                                              : qvm::RunHeadless(commandLine, program);
                               });
}
