#pragma once

#include <string>
#include <vector>

namespace qvm::test {

struct RunResult {
    int exitCode;
    std::string output;     // standard output and error output together
    long peakKilobytes = 0; // the program's peak resident memory
};

// Runs a program (looked up on PATH unless given with a path) without a
// shell and collects what it prints; its standard input is the file
// inputFile, or this process's own when none is given.
RunResult RunProgram(std::vector<std::string> argv, const std::string& inputFile = {});

} // namespace qvm::test
