#pragma once

#include <sys/types.h>

#include <string>

namespace qvm::test {

// A process of the test's own that lives until this is gone (then killed),
// for the ports and lock files of another program.
class OtherProcess {
public:
    // A copy of this process, holding what it holds: both sides of a
    // test's pseudo-terminal, as a simulator does.
    OtherProcess();
    // A process holding only the device at path open, as a terminal
    // program or a serial console does; throws std::runtime_error when it
    // cannot start.
    explicit OtherProcess(const std::string& path);
    ~OtherProcess();
    OtherProcess(const OtherProcess&) = delete;
    OtherProcess& operator=(const OtherProcess&) = delete;

    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

} // namespace qvm::test
