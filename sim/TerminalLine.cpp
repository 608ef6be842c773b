/*
 * Reads a pseudo-terminal's line settings and compares them with a device's, seeing parity only as
 * odd or not odd.
 */
#include "TerminalLine.h"

// termios2: the baud rate as a number, whatever the master set.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <system_error>

namespace qvm::sim {

TerminalLine ReadTerminalLine(int fd) {
    termios2 tio{};
    if (::ioctl(fd, TCGETS2, &tio) != 0)
        throw std::system_error(errno, std::generic_category(), "reading the terminal's line settings");
    // c_ospeed holds the output baud as a plain number such as 19200 rather than a speed code.
    return {static_cast<int>(tio.c_ospeed), (tio.c_cflag & PARODD) != 0};
}

bool Matches(const TerminalLine& terminal, const LineSettings& device) {
    // Only parity 'O' needs an odd terminal; 'E', 'N' or any other letter matches a terminal that
    // is not odd.
    return terminal.baud == device.baud && terminal.oddParity == (device.parity == 'O');
}

std::string Describe(const TerminalLine& terminal) {
    return "baud=" + std::to_string(terminal.baud) + " parity=" + (terminal.oddParity ? "odd" : "even/none");
}

} // namespace qvm::sim
