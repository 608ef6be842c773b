#pragma once

#include <cstdint>
#include <string>

namespace qvm {

// The port, line settings, reply timeout and slave address the worker uses.
struct DATAREAD {
    std::string PortName;      // device path from PortBox
    std::int32_t LineBaud{};   // from the exchange area's line settings
    std::uint8_t LineParity{}; // 0 none, 1 odd, 2 even
    std::uint8_t LineStopBits{};
    std::uint8_t LineDataBits{};
    std::int32_t ReplyTimeout{}; // ms
    std::uint8_t Slave{};        // AdrBox's number, low 8 bits
};

} // namespace qvm
