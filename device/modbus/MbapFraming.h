#pragma once

#include "DeviceLink.h"
#include "ModbusFraming.h"

#include <array>
#include <cstdint>
#include <span>

namespace qvm {

// Modbus TCP framing over a TCP link: each request behind an MBAP header
// (a transaction id, protocol 0, the length of what follows, the unit id,
// which is the slave address), no CRC: TCP checks the bytes. A reply's
// length is in its header. A reply must carry its request's transaction id;
// one with another (the late reply to a request that timed out) is dropped
// and the wait goes on, within the reply timeout of each read. A header that
// is no MBAP header (protocol not 0, a length no PDU has) is read as an
// intact frame that does not answer the request: the stream is out of step,
// and what follows is left to the next request's discard. A gateway keeps
// its own line's silence between frames, so none is waited out here.
class MbapFraming final : public ModbusFraming {
public:
    explicit MbapFraming(DeviceLink& link) : link_(link) {}

    bool LinkOpen() const override { return link_.IsOpen(); }
    std::span<const std::uint8_t> Frame(std::uint8_t slave, std::span<const std::uint8_t> pdu) override;
    FramedReply Exchange(std::size_t replyPduLength, std::span<const std::uint8_t> replyPduHead) override;
    bool AdapterEchoes() const override { return false; }

private:
    // Receives the reply's bytes from `received` up to `upTo`, within the
    // reply timeout.
    std::int32_t ReceiveUpTo(std::size_t upTo, std::size_t& received);

    DeviceLink& link_;
    std::uint16_t transactionId_ = 0; // the last request's
    std::size_t requestLength_ = 0;
    // Longest frame: the header and the unit id before a PDU of 253 bytes.
    static constexpr std::size_t kLongestFrame = 260;
    std::array<std::uint8_t, kLongestFrame> request_{};
    std::array<std::uint8_t, kLongestFrame> reply_{};
};

} // namespace qvm
