#pragma once

#include "CommandLine.h"

#include <filesystem>

namespace qvm {

// A settings command (get, set, backup, restore) as one run: on the port
// and address(es) given as for --headless, with the line of the settings
// file, or through the configurator at --url. Prints what it did, one line
// per device (each beginning "slave N: " when there are several), and
// returns the worst device's exit code (CommandExit).
int RunSettingsCommand(const CommandLine& commandLine, const std::filesystem::path& executable);

} // namespace qvm
