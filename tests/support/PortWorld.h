#pragma once

#include "ScopedVariable.h"
#include "TempDir.h"

#include <filesystem>

namespace qvm::test {

// A test's own world of serial ports, for the test and every program it
// starts while this lives: a lock folder of its own (QVM_LOCK_DIR), so that
// no lock another test or program keeps or plants meets its ports, and no
// scan of the machine's ports (QVM_SERIAL_PORTS empty), which another
// program may hold at that moment. Make it before anything that opens a
// port; the folder goes at the end, pass or fail.
class PortWorld {
public:
    PortWorld();

    const std::filesystem::path& LockFolder() const { return locks_.Folder(); }

private:
    TempDir locks_;
    ScopedVariable lockFolder_;
    ScopedVariable scannedPorts_;
};

} // namespace qvm::test
