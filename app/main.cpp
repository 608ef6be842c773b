// qvm-configurator: the QVM device configurator.
#include "CommandLine.h"
#include "ExecutablePath.h"
#include "HeadlessProgram.h"
#include "WindowProgram.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace qvm;
    const auto parsed = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (const auto* exit = std::get_if<CommandLineExit>(&parsed)) {
        std::fputs(exit->text.c_str(), exit->exitCode == 0 ? stdout : stderr);
        return exit->exitCode;
    }
    const CommandLine& commandLine = std::get<CommandLine>(parsed);
    try {
        if (!commandLine.headless)
            return RunWindow(argc, argv, commandLine, RunningExecutablePath());
        return RunHeadless(commandLine, RunningExecutablePath());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qvm-configurator: %s\n", e.what());
        return 1;
    }
}
