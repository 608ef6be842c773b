#include "SerialLineWin32.h"

namespace qvm {

namespace {
constexpr DWORD kWriteTimeoutMs = 5000;
constexpr char kXon = 0x11;
constexpr char kXoff = 0x13;
} // namespace

DCB RawLine(const DCB& before, std::int32_t baud, std::uint8_t parity, std::uint8_t stopBits,
            std::uint8_t dataBits) {
    DCB dcb = before;
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = static_cast<DWORD>(baud);
    dcb.ByteSize = dataBits;
    dcb.Parity = parity;
    dcb.StopBits = stopBits;
    dcb.fBinary = TRUE; // Windows supports no other mode
    dcb.fParity = parity != NOPARITY;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = FALSE;
    // Unused with flow control off, but some drivers refuse a state whose
    // XON and XOFF characters are equal, as a zeroed one has.
    dcb.XonChar = kXon;
    dcb.XoffChar = kXoff;
    dcb.ErrorChar = 0;
    dcb.EofChar = 0;
    dcb.EvtChar = 0;
    return dcb;
}

COMMTIMEOUTS ReplyTimeouts(std::int32_t replyTimeoutMs) {
    COMMTIMEOUTS timeouts{};
    if (replyTimeoutMs > 0)
        timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(replyTimeoutMs);
    else
        timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
    return timeouts;
}

bool IsLineError(DWORD commErrors) {
    return (commErrors & (CE_FRAME | CE_RXPARITY | CE_OVERRUN | CE_RXOVER | CE_BREAK)) != 0;
}

} // namespace qvm
