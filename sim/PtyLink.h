#pragma once

#include "UniqueFd.h"

#include <optional>
#include <string>

namespace qvm::sim {

// The pseudo-terminal the device answers on. Its slave side is the port a
// master opens; the simulator reads and writes the master side. One fd of
// the slave side stays open for the link's whole life, so that a master
// closing and reopening the port never hangs the terminal up (reads on the
// master side would then fail with EIO). An optional symlink names the slave
// side and is removed again with the link.
class PtyLink {
public:
    explicit PtyLink(std::optional<std::string> symlinkPath);
    ~PtyLink();
    PtyLink(const PtyLink&) = delete;
    PtyLink& operator=(const PtyLink&) = delete;

    int MasterFd() const { return master_.Get(); }
    const std::string& SlavePath() const { return slavePath_; }

private:
    void CreateSymlink();

    UniqueFd master_;
    UniqueFd heldSlave_;
    std::string slavePath_;
    std::optional<std::string> symlinkPath_;
};

} // namespace qvm::sim
