#pragma once

#include <cstdint>

namespace qvm {

// The serial line's four settings, as the settings file keeps them and the
// worker uses them whenever it opens the port to talk to the device; the
// member defaults are the values used when nothing says otherwise (19200
// bit/s, even parity, one stop bit, 8 data bits). Codes: parity 0 none, 1
// odd, 2 even; stop bits 0 one, 1 one and a half, 2 two.
struct LineSettings {
    std::int32_t BaudRate = 19200;
    std::uint8_t ParityCode = 2;
    std::uint8_t StopBitsCode = 0;
    std::uint8_t DataBits = 8;

    bool operator==(const LineSettings&) const = default;
};

} // namespace qvm
