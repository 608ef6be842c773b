#pragma once

#include <cstddef>
#include <cstdint>

namespace qvm {

// CRC-16 of Modbus RTU (reflected polynomial 0xA001, preset 0xFFFF), by the
// two 256-entry tables of the Modbus serial line guide. The result's high
// half is the CRC byte sent first on the wire, its low half the byte sent
// second. Over a whole frame, its two CRC bytes included, a good frame gives 0.
std::uint16_t ModbusCrc16(const std::uint8_t* bytes, std::size_t count);

} // namespace qvm
