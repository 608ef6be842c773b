#pragma once

#include "CommandLine.h"
#include "SettingsTarget.h"

#include <optional>
#include <string>
#include <vector>

namespace qvm {

// What a command did on one device: its exit code (CommandExit), the lines
// it reports, and warnings, which go to the error output whatever the code.
struct CommandResult {
    int exitCode;
    std::vector<std::string> lines;
    std::vector<std::string> warnings = {};
};

// What is wrong with the command's keys (get and set) before any device is
// asked; nothing when they are fine. get also takes the live readings'
// keys.
std::optional<std::string> KeyMistake(const SettingsCommand& command);

// Runs the command on one device. fileText: the restore file's text.
// backupFile: where a backup goes. Throws TargetUnreachable.
CommandResult RunOnTarget(SettingsTarget& target, const SettingsCommand& command, const std::string& fileText,
                          const std::string& backupFile);

} // namespace qvm
