#include "ModbusMaster.h"

#include "ModbusCrc16.h"
#include "ModbusException.h"
#include "ModbusProtocol.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace qvm {
namespace {

constexpr std::size_t kReplyOffset = 256;
constexpr std::size_t kRequestLength = 8;
constexpr std::chrono::milliseconds kVersionPause{50};
// Slave, function code with the exception bit, exception code, CRC: the
// shortest reply there is.
constexpr std::size_t kExceptionReplyLength = 5;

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

// What the port's result and the reply's bytes say about the transaction.
TransactionOutcome Judge(std::int32_t portResult, std::span<const std::uint8_t> reply,
                         std::span<const std::uint8_t> replyHead) {
    if (portResult == kLinkShort)
        return TransactionOutcome::Timeout;
    if (portResult == kLinkNoPort)
        return TransactionOutcome::NoPort;
    if (portResult != kLinkOk)
        return TransactionOutcome::PlatformFailure;
    if (ModbusCrc16(reply.data(), reply.size()) != 0)
        return TransactionOutcome::BadCrc;
    if (reply.size() == kExceptionReplyLength && RefusesRequest(reply, replyHead))
        return TransactionOutcome::Exception;
    if (!std::equal(replyHead.begin(), replyHead.end(), reply.begin()))
        return TransactionOutcome::NotTheAnswer;
    return TransactionOutcome::Ok;
}

} // namespace

ModbusMaster::ModbusMaster(SerialPort& port, Pause pause) : port_(port), pause_(std::move(pause)) {}

void ModbusMaster::SleepFor(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }

void ModbusMaster::BuildRequest(std::uint8_t slave, std::uint8_t functionCode, std::int32_t first,
                                std::int32_t second) {
    std::uint8_t* f = FrameBuffer.data();
    f[0] = slave;
    f[1] = functionCode;
    f[2] = static_cast<std::uint8_t>(first >> 8);
    f[3] = static_cast<std::uint8_t>(first);
    f[4] = static_cast<std::uint8_t>(second >> 8);
    f[5] = static_cast<std::uint8_t>(second);
    const std::uint16_t crc = ModbusCrc16(f, 6);
    f[6] = static_cast<std::uint8_t>(crc >> 8);
    f[7] = static_cast<std::uint8_t>(crc);
}

std::int32_t ModbusMaster::Transact(std::size_t requestLength, std::size_t replyLength,
                                    std::span<const std::uint8_t> replyHead) {
    lastReceived_ = 0;
    lastEcho_ = false;
    if (!port_.IsOpen()) {
        lastOutcome_ = TransactionOutcome::NoPort;
        return kLinkFailed;
    }
    const auto started = std::chrono::steady_clock::now();
    if (trace_)
        trace_("> " + Hex(FrameBuffer.data(), requestLength));
    // A byte left over from an earlier exchange (a late reply, line noise)
    // would otherwise become the first byte of this reply.
    port_.DiscardInput();
    std::size_t received = 0;
    lastException_ = 0;
    std::int32_t rc = port_.WritePort(FrameBuffer.data(), requestLength);
    if (rc == kLinkOk)
        rc = ReceiveReply(replyLength, replyHead, received);
    const std::uint8_t* reply = FrameBuffer.data() + kReplyOffset;
    const bool refused = rc == kLinkOk && received == kExceptionReplyLength && received < replyLength;
    lastOutcome_ = Judge(rc, std::span(reply, refused ? received : replyLength), replyHead);
    if (lastOutcome_ == TransactionOutcome::Exception)
        lastException_ = reply[2];
    lastReceived_ = received;
    lastEcho_ = lastOutcome_ != TransactionOutcome::Ok && received >= kExceptionReplyLength &&
                std::equal(reply, reply + std::min(received, requestLength), FrameBuffer.data());
    if (rc == kLinkOk && lastOutcome_ != TransactionOutcome::Ok)
        rc = kLinkFailed;
    if (trace_)
        TraceReply(received, refused ? received : replyLength, rc, std::chrono::steady_clock::now() - started);
    return rc;
}

std::int32_t ModbusMaster::ReceiveReply(std::size_t replyLength, std::span<const std::uint8_t> replyHead,
                                        std::size_t& received) {
    std::uint8_t* reply = FrameBuffer.data() + kReplyOffset;
    // Every reply is at least as long as an exception reply, whose function
    // code says that nothing more follows.
    const std::size_t first = std::min(replyLength, kExceptionReplyLength);
    std::int32_t rc = port_.ReadPort(reply, first);
    received = port_.LastReadCount();
    if (rc != kLinkOk || first == replyLength || RefusesRequest(std::span(reply, first), replyHead))
        return rc;
    rc = port_.ReadPort(reply + first, replyLength - first);
    received += port_.LastReadCount();
    return rc;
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
    trace_("< " + Hex(FrameBuffer.data() + kReplyOffset, received) + tail);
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
    const std::int32_t rc = Transact(kRequestLength, dataLength + 5, head);
    if (rc == kLinkOk)
        std::copy_n(FrameBuffer.data() + kReplyOffset + 3, dataLength, dest);
    return rc;
}

std::int32_t ModbusMaster::WriteSingleRegister(std::int32_t value, std::uint8_t slave, std::int32_t reg) {
    FrameBuffer.fill(0);
    BuildRequest(slave, kFcWriteSingleRegister, reg, value);
    // The device answers with an echo of the request, which stays in the
    // request half while the reply arrives in the other.
    return Transact(kRequestLength, kRequestLength, std::span(FrameBuffer.data(), kRequestLength));
}

std::int32_t ModbusMaster::ReadDeviceVersion(std::uint8_t slave, std::uint8_t* dest, const EachRead& eachRead) {
    const auto read = [&eachRead](const std::function<std::int32_t()>& once) {
        return eachRead ? eachRead(once) : once();
    };
    std::uint8_t length[2] = {};
    std::int32_t rc =
        read([&] { return ReadRegisters(length, slave, kFcReadHoldingRegisters, kVersionLengthRegister, 1); });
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
