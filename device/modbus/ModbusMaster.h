#pragma once

#include "DeviceLink.h"
#include "MbapFraming.h"
#include "ModbusFraming.h"
#include "RtuFraming.h"
#include "TransactionOutcome.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace qvm {

// Modbus master transactions: one request, one reply, no retries. It knows
// PDUs, not frames: a framing chosen by the kind of link (Modbus RTU on a
// serial line or a transparent gateway, Modbus TCP's MBAP on a Modbus TCP
// gateway, MbapFraming.h) wraps them, and the link moves the bytes; as libmodbus keeps
// its engine apart from its backends. Results are 0, -1 and -4 (as
// DeviceLink.h has them); a transaction with no link open is -1 with
// LastOutcome NoPort, and sends nothing.
// A reply is taken only when it answers its request: the same slave and
// function, for a read the byte count of the registers asked for, for a
// write the echo of the request. Any other complete reply is -1, like a bad
// CRC, so a late reply to an earlier request cannot pass for this one's.
// An exception reply is -1 with LastOutcome Exception and its code in
// LastException.
class ModbusMaster {
public:
    using Pause = std::function<void(std::chrono::milliseconds)>;
    // Receives one line per request sent and per reply: the bytes in hex,
    // and for a reply how long the transaction took and how it ended.
    using Trace = std::function<void(const std::string&)>;

    static constexpr int kMaxReadCount = 125; // a reply must fit the 256-byte reply half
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

    // Makes one read of a version read (given as a call), as often as the
    // caller's rule for asking again says; returns the last result.
    using EachRead = std::function<std::int32_t(const std::function<std::int32_t()>& read)>;

    // Register 8000's low byte gives the text's length in registers (cut to
    // 125); the text follows from 8001, two characters per register, into
    // dest (kVersionBufferSize bytes). A length of 0 is an empty text: dest
    // stays untouched and 8001 is not read. 50 ms pause after each step.
    // Each of the two reads goes through eachRead when given, so that a
    // reply spoilt on the line is asked again by itself.
    std::int32_t ReadDeviceVersion(std::uint8_t slave, std::uint8_t* dest, const EachRead& eachRead = {});

    void SetTrace(Trace trace) { trace_ = std::move(trace); }
    // Called once, the first time a request comes back as its own echo.
    void OnFirstEcho(std::function<void()> notice) { firstEcho_ = std::move(notice); }
    // The last read that could tell found the adapter echoing.
    bool AdapterEchoes() const { return rtu_.AdapterEchoes(); }

    // How the last transaction ended; for a version read, its last read.
    TransactionOutcome LastOutcome() const { return lastOutcome_; }
    // The exception code of the last transaction when it was refused; 0 else.
    std::uint8_t LastException() const { return lastException_; }
    // What carries the frames: a serial line or a gateway.
    LinkKind Kind() const { return link_.Kind(); }
    // How many bytes came back in the last transaction; for a version read,
    // its last read. A search that finds nothing tells a silent line from
    // one that answers with noise by this.
    std::size_t LastReceivedCount() const { return lastReceived_; }
    // The last transaction failed, and nothing but the request itself came
    // back: an adapter that hands back what it sends, and no device behind
    // it that answers.
    bool LastReplyWasEcho() const { return lastEcho_; }

    static void SleepFor(std::chrono::milliseconds ms);

private:
    // Sends the request PDU to slave and receives the reply, whose PDU is
    // replyPduLength bytes beginning with replyPduHead when it answers. Sets
    // LastOutcome; the reply's PDU is in replyPdu_ on success.
    std::int32_t Transact(std::uint8_t slave, std::span<const std::uint8_t> pdu, std::size_t replyPduLength,
                          std::span<const std::uint8_t> replyPduHead);
    // The echo dropped before a reply: traced, and noticed the first time.
    void NoteEcho(std::span<const std::uint8_t> echo);
    void TraceReply(const FramedReply& reply, std::int32_t result, std::chrono::steady_clock::duration took) const;

    // The framing the link's far end speaks now: the link may be a serial
    // port at one open and a gateway at the next.
    ModbusFraming& Framing();

    DeviceLink& link_;
    RtuFraming rtu_;
    MbapFraming mbap_;
    Pause pause_;
    Trace trace_;
    std::function<void()> firstEcho_;
    bool echoNoticed_ = false;
    TransactionOutcome lastOutcome_ = TransactionOutcome::NotSent;
    std::uint8_t lastException_ = 0;
    std::span<const std::uint8_t> replyPdu_; // the last reply's PDU, in the framing's buffer
    std::size_t lastReceived_ = 0;
    bool lastEcho_ = false;
};

} // namespace qvm
