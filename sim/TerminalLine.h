#pragma once

#include "SimOptions.h"

#include <string>

namespace qvm::sim {

// What the port's user set on the terminal, as far as a pseudo-terminal
// keeps it: the baud rate and whether the parity is odd. The kernel drops
// the parity-enable flag and forces 8 data bits, so even and none look alike
// and the data bits are unknown.
struct TerminalLine {
    int baud = 0;
    bool oddParity = false;
};

TerminalLine ReadTerminalLine(int fd);

// A device on this line would understand the master: the baud rate and the
// parity agree as far as the terminal tells them. Stop bits never part a
// device from its master (a receiver checks only the first one).
bool Matches(const TerminalLine& terminal, const LineSettings& device);

// "baud=9600 parity=odd", for the report; parity "even/none" when not odd.
std::string Describe(const TerminalLine& terminal);

} // namespace qvm::sim
