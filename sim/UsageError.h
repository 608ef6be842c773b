#pragma once

#include <stdexcept>

namespace qvm::sim {

// A command line or registers file the simulator cannot use (exit code 2).
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace qvm::sim
