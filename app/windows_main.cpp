// qvm-configurator.exe: the QVM device configurator on Windows, one
// executable for every mode: the window, or --headless and the settings
// commands on the console; qvm-configurator.com is its console twin.
#include "CommandSession.h"
#include "ExecutablePath.h"
#include "HeadlessProgram.h"
#include "ProgramConsole.h"
#include "WindowProgram.h"

int main(int argc, char** argv) {
    // --help, --version and mistakes answer on the command prompt.
    qvm::UseParentConsole();
    return qvm::RunCommandLine(argc, argv, [](const qvm::CommandLine& commandLine) {
        if (commandLine.command) {
            qvm::UseConsole();
            const qvm::Utf8ConsoleOutput utf8;
            return qvm::RunSettingsCommand(commandLine, qvm::RunningExecutablePath());
        }
        if (!commandLine.headless) {
            qvm::ReleaseConsole();
            return qvm::RunWindow(commandLine, qvm::RunningExecutablePath());
        }
        qvm::UseConsole();
        return qvm::RunHeadless(commandLine, qvm::RunningExecutablePath());
    });
}
