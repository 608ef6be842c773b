#pragma once

#include <chrono>
#include <cstdint>

namespace qvm {

// The Modbus function codes the program sends and the simulator answers,
// and the QVM registers that hold the version text. Shared by the master,
// the worker and qvm-sim, so that both sides name them alike.

inline constexpr std::uint8_t kFcReadHoldingRegisters = 3;
inline constexpr std::uint8_t kFcReadInputRegisters = 4;
inline constexpr std::uint8_t kFcWriteSingleRegister = 6;
// Set in the function code of a reply that refuses its request.
inline constexpr std::uint8_t kExceptionBit = 0x80;

// Holding register whose low byte gives the version text's length in
// registers; the text follows from the next one, two characters each.
inline constexpr std::int32_t kVersionLengthRegister = 8000;
inline constexpr std::int32_t kVersionTextRegister = 8001;

// The highest address a Modbus device can have. A search asks each address
// from 1 to it for holding register kProbeRegister; a device answers at its
// own.
inline constexpr int kSearchLastAddress = 247;
inline constexpr std::int32_t kProbeRegister = 1000;

// On a serial line a frame ends with 3.5 character times of silence, so
// that much quiet has to pass after the last byte received before a request
// is sent. A character is 11 bits (start, 8 data, parity or a second stop
// bit, stop); above 19200 bit/s the silence is a fixed 1.75 ms.
inline constexpr std::chrono::microseconds RtuFrameSilence(std::int32_t baud) {
    constexpr std::int32_t kFixedAbove = 19200;
    constexpr std::chrono::microseconds kFixed{1750};
    constexpr std::int64_t kBitMicroseconds = 35 * 11 * 1'000'000 / 10; // 3.5 characters of 11 bits, at 1 bit/s
    if (baud <= 0 || baud > kFixedAbove)
        return kFixed;
    return std::chrono::microseconds((kBitMicroseconds + baud - 1) / baud);
}

} // namespace qvm
