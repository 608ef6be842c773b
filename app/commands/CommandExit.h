#pragma once

namespace qvm {

// The exit codes of the settings commands, for scripts: a run over several
// devices ends with the worst one's.
enum CommandExit : int {
    kDone = 0,
    kNotAnswering = 1, // the device, the port or the configurator at --url could not be used
    kUsage = 2,        // the command line or a file it names is wrong
    kRefused = 3,      // a value refused before anything was sent: nothing written
    kNotReadBack = 4,  // a value written but not read back as written
};

} // namespace qvm
