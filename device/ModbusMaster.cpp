#include "ModbusMaster.h"

#include "ModbusCrc16.h"
#include "ModbusException.h"
#include "ModbusProtocol.h"

#include <algorithm>
#include <cstdio>
#include <thread>
#include <utility>

namespace qvm {
namespace {

constexpr std::chrono::milliseconds kVersionPause{50};
// Slave, function code and two 16-bit fields: every request the program sends.
constexpr std::size_t kUnitRequestLength = 6;
// Slave, function code with the exception bit, exception code.
constexpr std::size_t kExceptionUnitLength = 3;
constexpr std::size_t kCrcLength = 2;
// Slave, function code with the exception bit, exception code, CRC: the
// shortest RTU reply there is.
constexpr std::size_t kExceptionReplyLength = kExceptionUnitLength + kCrcLength;
// Transaction id, protocol id (0), length of what follows; the unit id ends
// the header and begins the unit frame.
constexpr std::size_t kMbapHeaderLength = 6;
constexpr std::size_t kMbapLongestUnit = 254;

std::string Hex(const std::uint8_t* bytes, std::size_t count) {
    std::string out;
    out.reserve(count * 3);
    char cell[4];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(cell, sizeof cell, i ? " %02X" : "%02X", bytes[i]);
        out += cell;
    }
    return out;
}

// The reply's first bytes refuse the request: its slave, and its function
// code with the exception bit set.
bool RefusesRequest(std::span<const std::uint8_t> reply, std::span<const std::uint8_t> replyHead) {
    return reply.size() >= 2 && reply[0] == replyHead[0] && reply[1] == (replyHead[1] | kExceptionBit);
}

// The first bytes received are the request's own, and cannot be the reply's
// unless the adapter is known to echo: a write's reply is its request again.
bool BeginsAsEcho(std::span<const std::uint8_t> head, std::span<const std::uint8_t> request,
                  std::span<const std::uint8_t> replyHead, bool echoes) {
    if (!std::equal(head.begin(), head.end(), request.begin()))
        return false;
    const std::size_t common = std::min(head.size(), replyHead.size());
    return echoes || !std::equal(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(common), replyHead.begin());
}

// What the link's result and the reply's unit frame say about the
// transaction, once the framing has taken the frame or found its fault.
TransactionOutcome Judge(std::int32_t linkResult, TransactionOutcome frameFault, std::span<const std::uint8_t> unit,
                         std::size_t unitReplyLength, std::span<const std::uint8_t> replyHead) {
    if (linkResult == kLinkShort)
        return TransactionOutcome::Timeout;
    if (linkResult == kLinkNoPort)
        return TransactionOutcome::NoPort;
    if (linkResult != kLinkOk)
        return TransactionOutcome::PlatformFailure;
    if (frameFault != TransactionOutcome::Ok)
        return frameFault;
    if (unit.size() == kExceptionUnitLength && RefusesRequest(unit, replyHead))
        return TransactionOutcome::Exception;
    if (unit.size() != unitReplyLength || !std::equal(replyHead.begin(), replyHead.end(), unit.begin()))
        return TransactionOutcome::NotTheAnswer;
    return TransactionOutcome::Ok;
}

std::uint16_t Word(const std::uint8_t* bytes) { return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]); }

void PutWord(std::uint8_t* bytes, std::uint32_t value) {
    bytes[0] = static_cast<std::uint8_t>(value >> 8);
    bytes[1] = static_cast<std::uint8_t>(value);
}

} // namespace

ModbusMaster::ModbusMaster(DeviceLink& link, Pause pause, LineClock clock)
    : link_(link), pause_(std::move(pause)), clock_(std::move(clock)) {}

void ModbusMaster::SleepFor(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }

std::size_t ModbusMaster::UnitOffset() const {
    return framing_ == LinkKind::Framing::ModbusTcp ? kMbapHeaderLength : 0;
}

std::size_t ModbusMaster::RequestLength() const {
    return framing_ == LinkKind::Framing::ModbusTcp ? kMbapHeaderLength + kUnitRequestLength
                                                    : kUnitRequestLength + kCrcLength;
}

void ModbusMaster::BuildRequest(std::uint8_t slave, std::uint8_t functionCode, std::int32_t first,
                                std::int32_t second) {
    framing_ = link_.Kind().framing;
    std::uint8_t* f = FrameBuffer.data();
    if (framing_ == LinkKind::Framing::ModbusTcp) {
        PutWord(f, ++transactionId_);
        PutWord(f + 2, 0);
        PutWord(f + 4, kUnitRequestLength);
        f += kMbapHeaderLength;
    }
    f[0] = slave;
    f[1] = functionCode;
    PutWord(f + 2, static_cast<std::uint32_t>(first));
    PutWord(f + 4, static_cast<std::uint32_t>(second));
    if (framing_ == LinkKind::Framing::Rtu)
        PutWord(f + kUnitRequestLength, ModbusCrc16(f, kUnitRequestLength));
}

void ModbusMaster::KeepSilence() {
    if (!lastByte_)
        return;
    const auto quietFrom = *lastByte_ + RtuFrameSilence(link_.Kind().baud);
    const auto now = clock_.now();
    if (now < quietFrom)
        clock_.wait(quietFrom - now);
}

std::int32_t ModbusMaster::Transact(std::size_t unitReplyLength, std::span<const std::uint8_t> replyHead) {
    if (!link_.IsOpen()) {
        lastOutcome_ = TransactionOutcome::NoPort;
        return kLinkFailed;
    }
    if (link_.Kind().transport == LinkKind::Transport::Serial)
        KeepSilence();
    const std::size_t requestLength = RequestLength();
    const auto started = std::chrono::steady_clock::now();
    if (trace_)
        trace_("> " + Hex(FrameBuffer.data(), requestLength));
    // A byte left over from an earlier exchange (a late reply, line noise)
    // would otherwise become the first byte of this reply.
    link_.DiscardInput();
    lastException_ = 0;
    Reply reply;
    reply.rc = link_.Send(std::span(FrameBuffer.data(), requestLength));
    if (reply.rc == kLinkOk)
        reply = framing_ == LinkKind::Framing::ModbusTcp ? ReceiveMbapReply()
                                                         : ReceiveRtuReply(requestLength, unitReplyLength, replyHead);
    if (reply.expected == 0)
        reply.expected = UnitOffset() + unitReplyLength + (framing_ == LinkKind::Framing::Rtu ? kCrcLength : 0);
    lastOutcome_ = Judge(reply.rc, reply.frameFault, reply.unit, unitReplyLength, replyHead);
    if (lastOutcome_ == TransactionOutcome::Exception)
        lastException_ = reply.unit[2];
    std::int32_t rc = reply.rc;
    if (rc == kLinkOk && lastOutcome_ != TransactionOutcome::Ok)
        rc = kLinkFailed;
    if (trace_)
        TraceReply(reply.received, reply.expected, rc, std::chrono::steady_clock::now() - started);
    return rc;
}

ModbusMaster::Reply ModbusMaster::ReceiveRtuReply(std::size_t requestLength, std::size_t unitReplyLength,
                                                  std::span<const std::uint8_t> replyHead) {
    const std::size_t replyLength = unitReplyLength + kCrcLength;
    Reply reply;
    reply.rc = ReceiveRtuBytes(requestLength, replyLength, replyHead, reply.received);
    if (reply.rc != kLinkOk)
        return reply;
    const bool refused = reply.received == kExceptionReplyLength && reply.received < replyLength;
    reply.expected = refused ? reply.received : replyLength;
    const std::span<const std::uint8_t> frame(FrameBuffer.data() + kHalf, reply.expected);
    if (ModbusCrc16(frame.data(), frame.size()) != 0)
        reply.frameFault = TransactionOutcome::BadCrc;
    reply.unit = frame.first(frame.size() - kCrcLength);
    return reply;
}

ModbusMaster::Reply ModbusMaster::ReceiveMbapReply() {
    const std::uint8_t* bytes = FrameBuffer.data() + kHalf;
    Reply reply;
    for (;;) {
        reply.received = 0;
        // The header and the unit id: the length counts from the unit id on.
        reply.rc = ReceiveUpTo(kMbapHeaderLength + 1, reply.received);
        if (reply.rc != kLinkOk)
            return reply;
        const std::size_t length = Word(bytes + 4);
        if (Word(bytes + 2) != 0 || length < 2 || length > kMbapLongestUnit) {
            // Not an MBAP header: the stream is out of step, and what
            // follows is left for the next request's discard.
            reply.frameFault = TransactionOutcome::NotTheAnswer;
            return reply;
        }
        reply.rc = ReceiveUpTo(kMbapHeaderLength + length, reply.received);
        if (reply.rc != kLinkOk)
            return reply;
        if (Word(bytes) == transactionId_) {
            reply.unit = std::span(bytes + kMbapHeaderLength, length);
            return reply;
        }
        if (trace_)
            trace_("< " + Hex(bytes, reply.received) + " (reply to an earlier request, dropped)");
    }
}

std::int32_t ModbusMaster::ReceiveRtuBytes(std::size_t requestLength, std::size_t replyLength,
                                           std::span<const std::uint8_t> replyHead, std::size_t& received) {
    const std::span<const std::uint8_t> request(FrameBuffer.data(), requestLength);
    // Every reply is at least as long as an exception reply, whose function
    // code says that nothing more follows.
    const std::size_t first = std::min(replyLength, kExceptionReplyLength);
    const std::span<const std::uint8_t> head(FrameBuffer.data() + kHalf, first);
    std::int32_t rc = ReceiveUpTo(first, received);
    if (rc != kLinkOk)
        return rc;
    if (BeginsAsEcho(head, request, replyHead, echoes_)) {
        if (DropEcho(requestLength, received, rc))
            rc = ReceiveUpTo(first, received);
        if (rc != kLinkOk)
            return rc;
    } else if (!std::equal(head.begin(), head.end(), request.begin())) {
        // An echoing adapter would have handed the request back first.
        echoes_ = false;
    }
    if (received >= replyLength || RefusesRequest(head, replyHead))
        return rc;
    return ReceiveUpTo(replyLength, received);
}

std::int32_t ModbusMaster::ReceiveUpTo(std::size_t upTo, std::size_t& received) {
    std::size_t got = 0;
    const std::int32_t rc =
        link_.Receive(std::span(FrameBuffer.data() + kHalf + received, upTo - received),
                      std::chrono::steady_clock::now() + link_.ReplyTimeout(), got);
    if (got > 0)
        lastByte_ = clock_.now();
    received += got;
    return rc;
}

bool ModbusMaster::DropEcho(std::size_t requestLength, std::size_t& received, std::int32_t& rc) {
    const std::uint8_t* bytes = FrameBuffer.data() + kHalf;
    rc = ReceiveUpTo(requestLength, received);
    if (rc != kLinkOk || !std::equal(bytes, bytes + requestLength, FrameBuffer.data()))
        return false;
    echoes_ = true;
    if (trace_)
        trace_("< " + Hex(bytes, requestLength) + " (echo of the request)");
    if (!std::exchange(echoNoticed_, true) && firstEcho_)
        firstEcho_();
    received = 0;
    return true;
}

void ModbusMaster::TraceReply(std::size_t received, std::size_t expected, std::int32_t result,
                              std::chrono::steady_clock::duration took) const {
    const double ms = std::chrono::duration<double, std::milli>(took).count();
    char tail[96];
    switch (lastOutcome_) {
    case TransactionOutcome::Ok:
        std::snprintf(tail, sizeof tail, " (%.1f ms)", ms);
        break;
    case TransactionOutcome::Timeout:
        std::snprintf(tail, sizeof tail, " (%zu of %zu bytes, timeout after %.1f ms)", received, expected, ms);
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
    trace_("< " + Hex(FrameBuffer.data() + kHalf, received) + tail);
}

std::int32_t ModbusMaster::ReadRegisters(std::uint8_t* dest, std::uint8_t slave, std::uint8_t functionCode,
                                         std::int32_t start, std::int32_t count) {
    FrameBuffer.fill(0);
    if (count < 0 || count > kMaxReadCount) {
        lastOutcome_ = TransactionOutcome::NotSent;
        return kLinkFailed;
    }
    BuildRequest(slave, functionCode, start, count);
    const std::size_t dataLength = 2 * static_cast<std::size_t>(count);
    const std::uint8_t head[] = {slave, functionCode, static_cast<std::uint8_t>(dataLength)};
    const std::int32_t rc = Transact(dataLength + 3, head);
    if (rc == kLinkOk)
        std::copy_n(FrameBuffer.data() + kHalf + UnitOffset() + 3, dataLength, dest);
    return rc;
}

std::int32_t ModbusMaster::WriteSingleRegister(std::int32_t value, std::uint8_t slave, std::int32_t reg) {
    FrameBuffer.fill(0);
    BuildRequest(slave, kFcWriteSingleRegister, reg, value);
    // The device answers with an echo of the request, which stays in the
    // request half while the reply arrives in the other.
    return Transact(kUnitRequestLength, std::span(FrameBuffer.data() + UnitOffset(), kUnitRequestLength));
}

std::int32_t ModbusMaster::ReadDeviceVersion(std::uint8_t slave, std::uint8_t* dest) {
    std::uint8_t length[2] = {};
    std::int32_t rc = ReadRegisters(length, slave, kFcReadHoldingRegisters, kVersionLengthRegister, 1);
    pause_(kVersionPause);
    if (rc == kLinkOk) {
        // The low byte may claim up to 255 registers; only 125 fit one reply.
        const std::int32_t registers = std::min<std::int32_t>(length[1], kMaxReadCount);
        // A read of no registers asks nothing, and a device may refuse it:
        // an empty text needs no second request.
        if (registers > 0)
            rc = ReadRegisters(dest, slave, kFcReadHoldingRegisters, kVersionTextRegister, registers);
    }
    pause_(kVersionPause);
    return rc;
}

} // namespace qvm
