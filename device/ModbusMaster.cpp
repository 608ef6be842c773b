#include "ModbusMaster.h"

#include "ModbusCrc16.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace qvm {
namespace {

constexpr std::size_t kReplyOffset = 256;
constexpr std::size_t kRequestLength = 8;
constexpr std::int32_t kVersionLengthRegister = 8000;
constexpr std::int32_t kVersionTextRegister = 8001;
constexpr std::chrono::milliseconds kVersionPause{50};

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
    const auto started = std::chrono::steady_clock::now();
    if (trace_)
        trace_("> " + Hex(FrameBuffer.data(), requestLength));
    // A byte left over from an earlier exchange (a late reply, line noise)
    // would otherwise become the first byte of this reply.
    port_.DiscardInput();
    std::size_t received = 0;
    bool crcGood = false;
    std::int32_t rc = port_.WritePort(FrameBuffer.data(), requestLength);
    if (rc == kLinkOk) {
        std::uint8_t* reply = FrameBuffer.data() + kReplyOffset;
        rc = port_.ReadPort(reply, replyLength);
        received = port_.LastReadCount();
        crcGood = rc == kLinkOk && ModbusCrc16(reply, replyLength) == 0;
        if (rc == kLinkOk && (!crcGood || !std::equal(replyHead.begin(), replyHead.end(), reply)))
            rc = kLinkFailed;
    }
    if (trace_)
        TraceReply(received, replyLength, crcGood, rc, std::chrono::steady_clock::now() - started);
    return rc;
}

void ModbusMaster::TraceReply(std::size_t received, std::size_t expected, bool crcGood, std::int32_t result,
                              std::chrono::steady_clock::duration took) const {
    const double ms = std::chrono::duration<double, std::milli>(took).count();
    char tail[96];
    if (result == kLinkOk)
        std::snprintf(tail, sizeof tail, " (%.1f ms)", ms);
    else if (result == kLinkShort)
        std::snprintf(tail, sizeof tail, " (%zu of %zu bytes, timeout after %.1f ms)", received, expected, ms);
    else if (received == expected)
        std::snprintf(tail, sizeof tail, crcGood ? " (not the answer to the request, %.1f ms)" : " (bad CRC, %.1f ms)",
                      ms);
    else
        std::snprintf(tail, sizeof tail, " (failed with %d after %.1f ms)", static_cast<int>(result), ms);
    trace_("< " + Hex(FrameBuffer.data() + kReplyOffset, received) + tail);
}

std::int32_t ModbusMaster::ReadRegisters(std::uint8_t* dest, std::uint8_t slave, std::uint8_t functionCode,
                                         std::int32_t start, std::int32_t count) {
    FrameBuffer.fill(0);
    if (!port_.IsOpen() || count < 0 || count > kMaxReadCount)
        return kLinkFailed;
    BuildRequest(slave, functionCode, start, count);
    const std::size_t dataLength = 2 * static_cast<std::size_t>(count);
    const std::uint8_t head[] = {slave, functionCode, static_cast<std::uint8_t>(dataLength)};
    const std::int32_t rc = Transact(kRequestLength, dataLength + 5, head);
    if (rc == kLinkOk)
        std::copy_n(FrameBuffer.data() + kReplyOffset + 3, dataLength, dest);
    return rc;
}

std::int32_t ModbusMaster::WriteSingleRegister(std::int32_t value, std::uint8_t slave, std::int32_t reg) {
    if (!port_.IsOpen())
        return kLinkFailed;
    FrameBuffer.fill(0);
    BuildRequest(slave, 6, reg, value);
    // The device answers with an echo of the request, which stays in the
    // request half while the reply arrives in the other.
    return Transact(kRequestLength, kRequestLength, std::span(FrameBuffer.data(), kRequestLength));
}

std::int32_t ModbusMaster::ReadDeviceVersion(std::uint8_t slave, std::uint8_t* dest) {
    std::uint8_t length[2] = {};
    std::int32_t rc = ReadRegisters(length, slave, 3, kVersionLengthRegister, 1);
    pause_(kVersionPause);
    if (rc == kLinkOk) {
        // The low byte may claim up to 255 registers; only 125 fit one reply.
        const std::int32_t registers = std::min<std::int32_t>(length[1], kMaxReadCount);
        rc = ReadRegisters(dest, slave, 3, kVersionTextRegister, registers);
    }
    pause_(kVersionPause);
    return rc;
}

} // namespace qvm
