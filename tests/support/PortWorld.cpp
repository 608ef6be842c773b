#include "PortWorld.h"

#include "SerialPortClaim.h"
#include "SerialPortList.h"

namespace qvm::test {

// Members are built in declaration order, so the folder exists before QVM_LOCK_DIR names it.
PortWorld::PortWorld()
    : locks_("qvm-locks"), lockFolder_(kLockFolderVariable, locks_.Folder().string()),
      scannedPorts_(kSerialPortsVariable, "") {}

} // namespace qvm::test
