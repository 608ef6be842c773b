#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

namespace qvm::soak {

// A running process's size, as /proc shows it.
struct ProcessSample {
    long rssKb;              // VmRSS
    std::size_t descriptors; // entries of /proc/PID/fd
};

// Nothing when the process is gone.
std::optional<ProcessSample> SampleProcess(pid_t pid);

// The process id of this process's child that runs `executable`; 0 when
// there is none.
pid_t ChildRunning(const std::string& executable);

} // namespace qvm::soak
