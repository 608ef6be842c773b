#include "SerialLineSettings.h"

namespace qvm {

bool ApplyLineSettings(termios2& tio, std::int32_t baud, std::uint8_t parity, std::uint8_t stopBits,
                       std::uint8_t dataBits) {
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    if (baud <= 0 || dataBits < 5 || dataBits > 8 || parity > 2 || stopBits > 2)
        return false;

    // Raw bytes both ways: no translation, no echo, no signals, no software
    // or hardware flow control, modem lines ignored.
    tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= CLOCAL | CREAD | BOTHER | (BOTHER << IBSHIFT) | kSizes[dataBits - 5];
    if (parity != 0)
        tio.c_cflag |= PARENB | (parity == 1 ? PARODD : 0);
    if (stopBits != 0)
        tio.c_cflag |= CSTOPB;
    tio.c_ispeed = tio.c_ospeed = static_cast<speed_t>(baud);
    // With O_NONBLOCK, VMIN 1 makes an empty read say EAGAIN and keeps a
    // read of 0 bytes for a hang-up (VMIN 0 would return 0 for both).
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    return true;
}

} // namespace qvm
