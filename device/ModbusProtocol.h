#pragma once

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

} // namespace qvm
