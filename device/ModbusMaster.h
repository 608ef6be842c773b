#pragma once

#include "DeviceLink.h"
#include "TransactionOutcome.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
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

// Modbus master transactions over one device link: one request, one
// reply, no retries. It knows frames, not ports: the link below moves the
// bytes, and says which framing the far end speaks: RTU (slave address,
// PDU, CRC) or Modbus TCP (an MBAP header with a transaction id, the unit
// id as the slave address, the PDU, no CRC). The checks of a reply, the
// exceptions, the outcomes and the trace are the same for both. Results are 0, -1 and -4 (as DeviceLink.h has them); a transaction
// with no link open is -1 with LastOutcome NoPort, and sends nothing.
// A reply is taken only when it answers its request: the same slave and
// function, for a read the byte count of the registers asked for, for a
// write the echo of the request. Any other complete reply is -1, like a bad
// CRC, so a late reply to an earlier request cannot pass for this one's.
// A reply's function code is read before the rest of it: an exception
// reply (five bytes) is taken as soon as it is complete, and is -1 with
// LastOutcome Exception and its code in LastException.
//
// A Modbus TCP reply must carry the transaction id of its request; one with
// an earlier id (the late reply to a request that timed out) is dropped and
// the wait goes on. A header that is no MBAP header is NotTheAnswer.
//
// Two habits of real serial lines are met in the RTU framing:
// - A 2-wire RS-485 adapter without echo suppression hands back each
//   request before the reply. Bytes that begin with exactly the request just
//   sent are dropped and the reply is read after them. A write's reply is
//   its request again, so a write's echo is dropped only once a read has
//   shown that the adapter echoes; every unambiguous read says again
//   whether it does.
// - Before each request at least RtuFrameSilence of the line's baud rate
//   has passed since the last byte received, so that the device sees where
//   one frame ends and the next begins. Over TCP (RTU or Modbus TCP) the
//   gateway keeps its own line's silence: it knows that line's baud rate
//   and sends a request only once the line is quiet, and its frames are
//   already apart on the stream.
class ModbusMaster {
public:
    using Pause = std::function<void(std::chrono::milliseconds)>;
    // Receives one line per request sent and per reply: the bytes in hex,
    // and for a reply how long the transaction took and how it ended.
    using Trace = std::function<void(const std::string&)>;
    static constexpr int kMaxReadCount = 125; // a reply must fit the reply half
    static constexpr std::size_t kVersionBufferSize = 259;

    // pause is for the version read's own pauses.
    explicit ModbusMaster(DeviceLink& link, Pause pause = SleepFor, LineClock clock = {});

    // Function 3 or 4: count registers from start into dest (2 x count bytes,
    // each register high byte first, as received). dest is written only on
    // success.
    std::int32_t ReadRegisters(std::uint8_t* dest, std::uint8_t slave, std::uint8_t functionCode, std::int32_t start,
                               std::int32_t count);

    // Function 6; the low 16 bits of value and register go on the wire.
    std::int32_t WriteSingleRegister(std::int32_t value, std::uint8_t slave, std::int32_t reg);

    // Register 8000's low byte gives the text's length in registers (cut to
    // 125); the text follows from 8001, two characters per register, into
    // dest (kVersionBufferSize bytes). A length of 0 is an empty text: dest
    // stays untouched and 8001 is not read. 50 ms pause after each step.
    std::int32_t ReadDeviceVersion(std::uint8_t slave, std::uint8_t* dest);

    void SetTrace(Trace trace) { trace_ = std::move(trace); }
    // Called once, the first time a request comes back as its own echo.
    void OnFirstEcho(std::function<void()> notice) { firstEcho_ = std::move(notice); }
    // The last read that could tell found the adapter echoing.
    bool AdapterEchoes() const { return echoes_; }

    // How the last transaction ended; for a version read, its last read.
    TransactionOutcome LastOutcome() const { return lastOutcome_; }
    // The exception code of the last transaction when it was refused; 0 else.
    std::uint8_t LastException() const { return lastException_; }

    static void SleepFor(std::chrono::milliseconds ms);

private:
    // What came back, in the framing's terms: the link's result, the bytes
    // received, the unit's frame in them (slave, function code, data), and
    // whether the framing took it (its CRC, its MBAP header).
    struct Reply {
        std::int32_t rc = kLinkOk;
        std::size_t received = 0;
        std::size_t expected = 0; // the whole frame's length expected
        std::span<const std::uint8_t> unit;
        TransactionOutcome frameFault = TransactionOutcome::Ok;
    };

    // Sends the request framed in FrameBuffer and receives the reply into
    // its second half, checking it with the framing and that its unit frame
    // is unitReplyLength bytes and begins with replyHead (or is an exception
    // reply). Sets LastOutcome.
    std::int32_t Transact(std::size_t unitReplyLength, std::span<const std::uint8_t> replyHead);
    // RTU: the reply's head up to the function code and the exception code
    // first, then what the function code says is left; an echo of the
    // request before it is dropped.
    Reply ReceiveRtuReply(std::size_t requestLength, std::size_t unitReplyLength,
                          std::span<const std::uint8_t> replyHead);
    std::int32_t ReceiveRtuBytes(std::size_t requestLength, std::size_t replyLength,
                                 std::span<const std::uint8_t> replyHead, std::size_t& received);
    // Modbus TCP: a header, then the length it gives; a reply to an earlier
    // transaction is dropped and the next one read.
    Reply ReceiveMbapReply();
    // Receives the reply's bytes from `received` up to `upTo`, within the
    // reply timeout.
    std::int32_t ReceiveUpTo(std::size_t upTo, std::size_t& received);
    // After the reply's first bytes came as the request's own: reads the
    // rest of the request's length and drops it when it is the whole echo.
    // False when it is not an echo; the bytes then stay as the reply's.
    bool DropEcho(std::size_t requestLength, std::size_t& received, std::int32_t& rc);
    // Waits until the line has been quiet for its frame silence.
    void KeepSilence();
    // Builds slave, function and two 16-bit fields in FrameBuffer, framed
    // as the link's far end wants: with the CRC, or behind an MBAP header.
    void BuildRequest(std::uint8_t slave, std::uint8_t functionCode, std::int32_t first, std::int32_t second);
    // Where the unit frame (slave, function, data) begins in a frame.
    std::size_t UnitOffset() const;
    std::size_t RequestLength() const;
    void TraceReply(std::size_t received, std::size_t expected, std::int32_t result,
                    std::chrono::steady_clock::duration took) const;

    DeviceLink& link_;
    Pause pause_;
    LineClock clock_;
    Trace trace_;
    std::function<void()> firstEcho_;
    bool echoes_ = false;
    bool echoNoticed_ = false;
    std::optional<std::chrono::steady_clock::time_point> lastByte_; // the last byte received
    TransactionOutcome lastOutcome_ = TransactionOutcome::NotSent;
    std::uint8_t lastException_ = 0;
    std::uint16_t transactionId_ = 0; // Modbus TCP: the last request's
    LinkKind::Framing framing_ = LinkKind::Framing::Rtu; // the transaction's, fixed when it is built
    // Request in the first half, reply in the second; a half holds the
    // longest frame there is, an MBAP header before 254 bytes.
    static constexpr std::size_t kHalf = 260;
    std::array<std::uint8_t, 2 * kHalf> FrameBuffer{};
};

} // namespace qvm
