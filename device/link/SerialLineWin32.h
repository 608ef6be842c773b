#pragma once

// The state a Windows serial port is put in for Modbus RTU. Pure functions
// of what the port held before, so that every field can be checked without
// a port.
#include <windows.h>

#include <cstdint>

namespace qvm {

// The port's state for a raw 8-bit line with the chosen baud rate, data
// bits, parity and stop bits (Windows' own codes: parity 0/1/2 NOPARITY,
// ODDPARITY, EVENPARITY; stop bits 0/1/2 ONESTOPBIT, ONE5STOPBITS,
// TWOSTOPBITS). Nothing of what the last program left in the port survives
// that could change the bytes: no XON/XOFF (which would swallow 0x11 and 0x13
// bytes of a reply), no CTS/DSR handshake (which would stall writes), no
// abort on a line error (after which every read fails until the error is
// cleared), no error, EOF or event characters. DTR and RTS are held on, as
// adapters powered from them need.
DCB RawLine(const DCB& before, std::int32_t baud, std::uint8_t parity, std::uint8_t stopBits,
            std::uint8_t dataBits);

// Timeouts under which a read ends when its bytes are in or replyTimeoutMs
// has passed since it began, with no gap timeout between bytes. A timeout of
// 0 or less returns at once with what has arrived, as on Linux; all-zero
// timeouts would instead wait for the bytes for ever.
COMMTIMEOUTS ReplyTimeouts(std::int32_t replyTimeoutMs);

// True when the errors ClearCommError reports are the line's (a framing or
// parity error, an overrun or a break): a spoilt reply, not a lost port.
bool IsLineError(DWORD commErrors);

} // namespace qvm
