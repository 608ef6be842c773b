/*
 * Builds Modbus request PDUs for register reads, single-register writes and the two-step version
 * read, and runs each through Transact. Transact sends the PDU through whichever framing the
 * link's current kind selects, then sorts the framed reply into a TransactionOutcome and a result
 * code. Transact is the one path: it clears the previous transaction's state, frames, exchanges,
 * notes any echo, judges, and keeps the reply PDU as a span into the framing's buffer.
 * ReadRegisters copies that span out before any further transaction. Tracing and the first-echo
 * notice are optional callbacks.
 */
#include "ModbusMaster.h"

#include "ModbusException.h"
#include "ModbusProtocol.h"

#include <algorithm>
#include <cstdio>
#include <thread>
#include <utility>

namespace qvm {
namespace {

constexpr std::chrono::milliseconds kVersionPause{50};
// Function code with the exception bit, exception code: the shortest PDU
// a reply has.
constexpr std::size_t kExceptionPduLength = 2;

// Two uppercase hex digits per byte, spaced: {0x01, 0x03} gives "01 03". Only the first cell lacks
// the leading space, so the widest cell is " FF" plus its terminator, which fits the 4 bytes.
std::string Hex(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() * 3);
    char cell[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(cell, sizeof cell, i ? " %02X" : "%02X", bytes[i]);
        out += cell;
    }
    return out;
}

// 16-bit fields go high byte first.
void PutField(std::uint8_t* at, std::int32_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}

// What the link's result and the reply say about the transaction.
TransactionOutcome Judge(const FramedReply& reply, std::span<const std::uint8_t> replyPduHead) {
    if (reply.rc == kLinkShort)
        return TransactionOutcome::Timeout;
    if (reply.rc == kLinkNoPort)
        return TransactionOutcome::NoPort;
    if (reply.rc != kLinkOk)
        return TransactionOutcome::PlatformFailure;
    if (!reply.intact)
        return TransactionOutcome::BadCrc;
    const std::span<const std::uint8_t> pdu = reply.pdu;
    // The exception test comes before the head check because a refusal's function code never
    // equals replyPduHead[0]. With head {03, 04}, PDU {83, 02} from the slave is Exception with
    // code 2, while {04, 04} is NotTheAnswer.
    if (reply.fromSlave && pdu.size() == kExceptionPduLength && pdu[0] == (replyPduHead[0] | kExceptionBit))
        return TransactionOutcome::Exception;
    if (!reply.fromSlave || pdu.size() < replyPduHead.size() ||
        !std::equal(replyPduHead.begin(), replyPduHead.end(), pdu.begin()))
        return TransactionOutcome::NotTheAnswer;
    return TransactionOutcome::Ok;
}

} // namespace

ModbusMaster::ModbusMaster(DeviceLink& link, Pause pause, LineClock clock)
    : link_(link), rtu_(link, std::move(clock)), mbap_(link), pause_(std::move(pause)) {}

ModbusFraming& ModbusMaster::Framing() {
    if (link_.Kind().framing == LinkKind::Framing::ModbusTcp)
        return mbap_;
    return rtu_;
}

void ModbusMaster::SleepFor(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }

std::int32_t ModbusMaster::Transact(std::uint8_t slave, std::span<const std::uint8_t> pdu, std::size_t replyPduLength,
                                    std::span<const std::uint8_t> replyPduHead) {
    // Cleared before the link check, so a NoPort return leaves no reply, byte count or echo flag
    // from the previous transaction.
    replyPdu_ = {};
    lastReceived_ = 0;
    lastEcho_ = false;
    ModbusFraming& framing = Framing();
    if (!framing.LinkOpen()) {
        lastOutcome_ = TransactionOutcome::NoPort;
        return kLinkFailed;
    }
    const std::span<const std::uint8_t> frame = framing.Frame(slave, pdu);
    const auto started = std::chrono::steady_clock::now();
    if (trace_)
        trace_("> " + Hex(frame));
    lastException_ = 0;
    const FramedReply reply = framing.Exchange(replyPduLength, replyPduHead);
    if (!reply.echo.empty())
        NoteEcho(reply.echo);
    lastOutcome_ = Judge(reply, replyPduHead);
    if (lastOutcome_ == TransactionOutcome::Exception)
        lastException_ = reply.pdu[1];
    std::int32_t rc = reply.rc;
    // Echo bytes count too, so a line that only hands back the request still shows bytes received.
    lastReceived_ = reply.echo.size() + reply.frame.size();
    // Only the request itself came back: an adapter that echoes, and no
    // device behind it that answers.
    lastEcho_ = lastOutcome_ != TransactionOutcome::Ok && !reply.echo.empty() && reply.frame.empty();
    // A complete reply that is not the answer still has link result 0; turning it into -1 keeps
    // callers from taking it, and replyPdu_ is set only when the result stays 0.
    if (rc == kLinkOk && lastOutcome_ != TransactionOutcome::Ok)
        rc = kLinkFailed;
    if (rc == kLinkOk)
        replyPdu_ = reply.pdu;
    if (trace_)
        TraceReply(reply, rc, std::chrono::steady_clock::now() - started);
    return rc;
}

void ModbusMaster::NoteEcho(std::span<const std::uint8_t> echo) {
    if (trace_)
        trace_("< " + Hex(echo) + " (echo of the request)");
    // echoNoticed_ turns true on the first echo even when no notice is set, so a notice set after
    // that is never called.
    if (!std::exchange(echoNoticed_, true) && firstEcho_)
        firstEcho_();
}

void ModbusMaster::TraceReply(const FramedReply& reply, std::int32_t result,
                              std::chrono::steady_clock::duration took) const {
    const double ms = std::chrono::duration<double, std::milli>(took).count();
    char tail[96];
    switch (lastOutcome_) {
    case TransactionOutcome::Ok:
        std::snprintf(tail, sizeof tail, " (%.1f ms)", ms);
        break;
    case TransactionOutcome::Timeout:
        // A timeout shows how many bytes came of how many were expected.
        std::snprintf(tail, sizeof tail, " (%zu of %zu bytes, timeout after %.1f ms)", reply.frame.size(),
                      reply.expected, ms);
        break;
    case TransactionOutcome::BadCrc:
        std::snprintf(tail, sizeof tail, " (bad CRC, %.1f ms)", ms);
        break;
    case TransactionOutcome::NotTheAnswer:
        std::snprintf(tail, sizeof tail, " (not the answer to the request, %.1f ms)", ms);
        break;
    case TransactionOutcome::Exception:
        std::snprintf(tail, sizeof tail, " (%s, %.1f ms)", ExceptionText(lastException_).c_str(), ms);
        break;
    default:
        std::snprintf(tail, sizeof tail, " (failed with %d after %.1f ms)", static_cast<int>(result), ms);
        break;
    }
    trace_("< " + Hex(reply.frame) + tail);
}

std::int32_t ModbusMaster::ReadRegisters(std::uint8_t* dest, std::uint8_t slave, std::uint8_t functionCode,
                                         std::int32_t start, std::int32_t count) {
    // A count of 0 passes and is sent; only negative counts and counts above 125 end as NotSent
    // without touching the link.
    if (count < 0 || count > kMaxReadCount) {
        lastOutcome_ = TransactionOutcome::NotSent;
        return kLinkFailed;
    }
    std::uint8_t pdu[5] = {functionCode};
    PutField(pdu + 1, start);
    PutField(pdu + 3, count);
    // For count 10, dataLength is 20, head is {functionCode, 20}, the reply PDU is 22 bytes, and
    // the copy starts after the 2 head bytes. At most 125 registers keep the byte count at 250,
    // within one byte.
    const std::size_t dataLength = 2 * static_cast<std::size_t>(count);
    const std::uint8_t head[] = {functionCode, static_cast<std::uint8_t>(dataLength)};
    const std::int32_t rc = Transact(slave, pdu, sizeof head + dataLength, head);
    if (rc == kLinkOk)
        std::copy_n(replyPdu_.begin() + sizeof head, dataLength, dest);
    return rc;
}

std::int32_t ModbusMaster::WriteSingleRegister(std::int32_t value, std::uint8_t slave, std::int32_t reg) {
    std::uint8_t pdu[5] = {kFcWriteSingleRegister};
    PutField(pdu + 1, reg);
    PutField(pdu + 3, value);
    // The device answers with an echo of the request.
    return Transact(slave, pdu, sizeof pdu, pdu);
}

std::int32_t ModbusMaster::ReadDeviceVersion(std::uint8_t slave, std::uint8_t* dest, const EachRead& eachRead) {
    // Lets the caller repeat each read by its own rule; without eachRead each read runs once.
    const auto read = [&eachRead](const std::function<std::int32_t()>& once) {
        return eachRead ? eachRead(once) : once();
    };
    std::uint8_t length[2] = {};
    std::int32_t rc =
        read([&] { return ReadRegisters(length, slave, kFcReadHoldingRegisters, kVersionLengthRegister, 1); });
    // The pause follows the length read even when it failed, and the rc returned is the text
    // read's when that read runs.
    pause_(kVersionPause);
    if (rc == kLinkOk) {
        // The low byte may claim up to 255 registers; only 125 fit one reply.
        const std::int32_t registers = std::min<std::int32_t>(length[1], kMaxReadCount);
        // A read of no registers asks nothing, and a device may refuse it:
        // an empty text needs no second request.
        if (registers > 0)
            rc = read([&] { return ReadRegisters(dest, slave, kFcReadHoldingRegisters, kVersionTextRegister, registers); });
    }
    pause_(kVersionPause);
    return rc;
}

} // namespace qvm
