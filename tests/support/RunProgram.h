#pragma once

#include <string>
#include <vector>

namespace qvm::test {

struct RunResult {
    int exitCode;
    std::string output; // standard output and error output together
};

// Runs a program (looked up on PATH unless given with a path) without a
// shell and collects what it prints.
RunResult RunProgram(std::vector<std::string> argv);

} // namespace qvm::test
