// qvm-configurator.com: the console twin of qvm-configurator.exe. The
// command prompt tries .com before .exe, so "qvm-configurator" typed without
// its ending runs this one: a console program, which the prompt and
// PowerShell wait for also when it is typed by hand (a window program they
// leave running), so that its output comes before the next prompt and its
// exit code is %ERRORLEVEL%. It runs the settings commands and --headless
// itself and hands the window to the .exe beside it, whose settings file it
// shares.
#include "CommandSession.h"
#include "ExecutablePath.h"
#include "HeadlessProgram.h"
#include "ProgramConsole.h"
#include "WindowHandOff.h"

int main(int argc, char** argv) {
    const qvm::Utf8ConsoleOutput utf8;
    return qvm::RunCommandLine(argc, argv, [](const qvm::CommandLine& commandLine) {
        const std::filesystem::path program = qvm::RunningExecutablePath().replace_extension(".exe");
        if (commandLine.command)
            return qvm::RunSettingsCommand(commandLine, program);
        if (commandLine.headless)
            return qvm::RunHeadless(commandLine, program);
        return qvm::HandOffToWindow(program);
    });
}
