#pragma once

#include "DeviceLink.h"
#include "ModbusFraming.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <thread>

namespace qvm {

// The clock the silence between frames is measured and waited with; tests
// hand in their own.
struct LineClock {
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
    std::function<void(std::chrono::steady_clock::duration)> wait = [](std::chrono::steady_clock::duration d) {
        std::this_thread::sleep_for(d);
    };
};

// Modbus RTU framing over a serial link: the slave address, the PDU and the
// CRC, low byte first. A reply's length follows from its function code: an
// exception reply (five bytes) is taken as soon as it is complete, any other
// is awaited whole, each read within the link's reply timeout.
//
// Two habits of real serial lines are met here:
// - A 2-wire RS-485 adapter without echo suppression hands back each
//   request before the reply. Bytes that begin with exactly the request just
//   sent are dropped and the reply is read after them. A write's reply is
//   its request again, so a write's echo is dropped only once a read has
//   shown that the adapter echoes; every unambiguous read says again
//   whether it does.
// - Before each request at least RtuFrameSilence of the line's baud rate
//   has passed since the last byte received, so that the device sees where
//   one frame ends and the next begins.
class RtuFraming final : public ModbusFraming {
public:
    RtuFraming(DeviceLink& link, LineClock clock);

    bool LinkOpen() const override { return link_.IsOpen(); }
    std::span<const std::uint8_t> Frame(std::uint8_t slave, std::span<const std::uint8_t> pdu) override;
    FramedReply Exchange(std::size_t replyPduLength, std::span<const std::uint8_t> replyPduHead) override;
    bool AdapterEchoes() const override { return echoes_; }

private:
    // Receives the reply: its head up to the function code and the exception
    // code first, then what the function code says is left; an echo of the
    // request before it is dropped. Returns the link's result; `received`
    // counts the reply's bytes that came.
    std::int32_t ReceiveReply(std::size_t replyLength, std::span<const std::uint8_t> replyHead, std::size_t& received,
                              bool& echoDropped);
    // Receives the reply's bytes from `received` up to `upTo`, within the
    // reply timeout.
    std::int32_t ReceiveUpTo(std::size_t upTo, std::size_t& received);
    // After the reply's first bytes came as the request's own: reads the
    // rest of the request's length and drops it when it is the whole echo.
    // False when it is not an echo; the bytes then stay as the reply's.
    bool DropEcho(std::size_t& received, std::int32_t& rc);
    // Waits until the line has been quiet for its frame silence.
    void KeepSilence();

    DeviceLink& link_;
    LineClock clock_;
    bool echoes_ = false;
    std::optional<std::chrono::steady_clock::time_point> lastByte_; // the last byte received
    std::size_t requestLength_ = 0;
    std::array<std::uint8_t, 512> FrameBuffer{}; // request in the first half, reply in the second
};

} // namespace qvm
