#pragma once

// termios2 (asm/termbits.h) rather than <termios.h>: it takes any baud rate,
// 14400 included, which the Bxxx constants lack. The two headers do not mix,
// so only serial code includes this one.
#include <asm/termbits.h>

#include <cstdint>

namespace qvm {

// Puts the line into raw 8-bit transfer with no flow control and sets the
// four settings the caller chooses. parity: 0 none, 1 odd, 2 even. stopBits:
// 0 one; 1 (one and a half, which Linux lacks) and 2 give two. false, and
// tio unchanged, for settings out of range.
bool ApplyLineSettings(termios2& tio, std::int32_t baud, std::uint8_t parity, std::uint8_t stopBits,
                       std::uint8_t dataBits);

} // namespace qvm
