// The state a Windows port is put in, from whatever the last program left in it.
#include "SerialLineWin32.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qvm {
namespace {

// Everything is zero, DCBlength included, so RawLine cannot rely on any field it is given.
DCB Zeroed() {
    DCB dcb;
    std::memset(&dcb, 0, sizeof dcb);
    return dcb;
}

// What a terminal program with every handshake on leaves behind.
DCB EverythingOn() {
    DCB dcb;
    // 0xFF turns every one-bit flag on; the multi-bit fields are then given real values.
    std::memset(&dcb, 0xFF, sizeof dcb);
    dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
    dcb.fRtsControl = RTS_CONTROL_TOGGLE;
    dcb.XonChar = 'A';
    // XonChar equals XoffChar here, so the test sees RawLine make them differ.
    dcb.XoffChar = 'A';
    dcb.ErrorChar = '?';
    dcb.EofChar = 0x1A;
    dcb.EvtChar = '\n';
    return dcb;
}

// A port as Windows hands it out: binary, DTR and RTS on, XON/XOFF characters set.
DCB Fresh() {
    DCB dcb = Zeroed();
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = CBR_9600;
    dcb.fBinary = TRUE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.XonLim = 2048;
    dcb.XoffLim = 512;
    dcb.ByteSize = 8;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    return dcb;
}

// A port state to start from and the line settings asked of it.
struct LineCase {
    const char* name;
    DCB before;
    std::int32_t baud;
    std::uint8_t parity;
    std::uint8_t stopBits;
    std::uint8_t dataBits;
};

TEST(RawLine, EveryFieldThatChangesTheBytesIsSetWhateverThePortHeld) {
    const LineCase cases[] = {
        {"zeroed, 19200 even", Zeroed(), 19200, EVENPARITY, ONESTOPBIT, 8},
        {"every handshake on, 9600 none two stop bits", EverythingOn(), 9600, NOPARITY, TWOSTOPBITS, 8},
        {"every handshake on, 1200 odd", EverythingOn(), 1200, ODDPARITY, ONESTOPBIT, 7},
        {"fresh port, 115200 none", Fresh(), 115200, NOPARITY, ONESTOPBIT, 8},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        // RawLine starts from c.before, so each expectation below must hold for every starting
        // state.
        const DCB dcb = RawLine(c.before, c.baud, c.parity, c.stopBits, c.dataBits);
        EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
        EXPECT_EQ(dcb.BaudRate, static_cast<DWORD>(c.baud));
        EXPECT_EQ(dcb.ByteSize, c.dataBits);
        EXPECT_EQ(dcb.Parity, c.parity);
        EXPECT_EQ(dcb.StopBits, c.stopBits);
        EXPECT_TRUE(dcb.fBinary);
        // Parity checking is on only when a parity is asked for, so NOPARITY must clear a flag
        // left set by EverythingOn.
        EXPECT_EQ(dcb.fParity != 0, c.parity != NOPARITY);
        EXPECT_FALSE(dcb.fOutxCtsFlow);
        EXPECT_FALSE(dcb.fOutxDsrFlow);
        EXPECT_FALSE(dcb.fDsrSensitivity);
        EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
        EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
        EXPECT_FALSE(dcb.fOutX);
        EXPECT_FALSE(dcb.fInX);
        // Sending must go on even if the far end sends an XOFF character.
        EXPECT_TRUE(dcb.fTXContinueOnXoff);
        EXPECT_FALSE(dcb.fAbortOnError);
        EXPECT_FALSE(dcb.fErrorChar);
        EXPECT_FALSE(dcb.fNull);
        EXPECT_EQ(dcb.ErrorChar, 0);
        EXPECT_EQ(dcb.EofChar, 0);
        EXPECT_EQ(dcb.EvtChar, 0);
        // Only requires the two characters to differ; EverythingOn starts them both as 'A'.
        EXPECT_NE(dcb.XonChar, dcb.XoffChar);
    }
}

TEST(ReplyTimeouts, AReadEndsAtTheReplyTimeoutOrAtOnceForZero) {
    struct Row {
        std::int32_t replyTimeoutMs;
        DWORD interval;
        DWORD constant;
    };
    // A positive timeout becomes the total read constant with interval 0. Zero or a negative value
    // gives interval MAXDWORD with constant 0, under which Windows returns a read at once with the
    // bytes already received.
    const Row rows[] = {{1000, 0, 1000}, {150, 0, 150}, {1, 0, 1}, {0, MAXDWORD, 0}, {-5, MAXDWORD, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.replyTimeoutMs);
        const COMMTIMEOUTS t = ReplyTimeouts(row.replyTimeoutMs);
        EXPECT_EQ(t.ReadIntervalTimeout, row.interval);
        EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 0u);
        EXPECT_EQ(t.ReadTotalTimeoutConstant, row.constant);
        EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 0u);
        // Writes get 5000 ms whatever the reply timeout is.
        EXPECT_EQ(t.WriteTotalTimeoutConstant, 5000u);
    }
}

TEST(IsLineError, LineErrorsSpoilAReplyOtherErrorsDoNot) {
    // The last value mixes a line error with CE_TXFULL; any line-error bit is enough.
    for (DWORD e : {DWORD{CE_FRAME}, DWORD{CE_RXPARITY}, DWORD{CE_OVERRUN}, DWORD{CE_RXOVER}, DWORD{CE_BREAK},
                    DWORD{CE_FRAME | CE_TXFULL}})
        EXPECT_TRUE(IsLineError(e)) << e;
    // CE_TXFULL alone does not spoil a reply.
    for (DWORD e : {DWORD{0}, DWORD{CE_TXFULL}})
        EXPECT_FALSE(IsLineError(e)) << e;
}

} // namespace
} // namespace qvm
