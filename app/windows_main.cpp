// qvm-configurator.exe: the QVM device configurator on Windows, one
// executable for every mode.
#include "ExecutablePath.h"
#include "HeadlessProgram.h"

#include <cstdio>

int main(int argc, char** argv) {
    return qvm::RunCommandLine(argc, argv, [](const qvm::CommandLine& commandLine) {
        if (commandLine.headless)
            return qvm::RunHeadless(commandLine, qvm::RunningExecutablePath());
        std::fputs("qvm-configurator: this build has no window; run it with --headless\n", stderr);
        return 2;
    });
}
