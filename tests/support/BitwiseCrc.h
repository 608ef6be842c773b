#pragma once

#include <cstddef>
#include <cstdint>

namespace qvm::test {

// The Modbus CRC bit by bit, as the serial line guide first describes it: the
// reference for the program's table-driven CRC. The result is the CRC
// register itself; its low byte is sent first.
inline std::uint16_t BitwiseCrc(const std::uint8_t* data, std::size_t count) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

} // namespace qvm::test
