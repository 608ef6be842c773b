#include "ModbusCrc16.h"

#include <array>

namespace qvm {
namespace {

using Table = std::array<std::uint8_t, 256>;

// Entry i of the byte-wise CRC table; the guide prints its low and high
// halves as two tables, which is how the loop below uses them.
constexpr std::uint16_t CrcOfIndex(unsigned i) {
    std::uint16_t crc = static_cast<std::uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit)
        crc = static_cast<std::uint16_t>((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
    return crc;
}

constexpr Table MakeTable(bool highHalf) {
    Table t{};
    for (unsigned i = 0; i < 256; ++i) {
        const std::uint16_t crc = CrcOfIndex(i);
        t[i] = static_cast<std::uint8_t>(highHalf ? crc >> 8 : crc & 0xFF);
    }
    return t;
}

// Named as in the guide: kCrcHi updates the byte sent first.
constexpr Table kCrcHi = MakeTable(false);
constexpr Table kCrcLo = MakeTable(true);
static_assert(kCrcHi[1] == 0xC1 && kCrcHi[2] == 0x81 && kCrcHi[3] == 0x40);
static_assert(kCrcLo[1] == 0xC0 && kCrcLo[2] == 0xC1 && kCrcLo[3] == 0x01);

} // namespace

std::uint16_t ModbusCrc16(const std::uint8_t* bytes, std::size_t count) {
    std::uint8_t hi = 0xFF; // the byte sent first
    std::uint8_t lo = 0xFF;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t index = hi ^ bytes[i];
        hi = lo ^ kCrcHi[index];
        lo = kCrcLo[index];
    }
    return static_cast<std::uint16_t>(hi << 8 | lo);
}

} // namespace qvm
