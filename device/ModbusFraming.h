#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qvm {

// What a framing hands back for one request: the link's result and what the
// bytes received say, the reply's PDU (function code and data) among them.
struct FramedReply {
    std::int32_t rc = 0;                 // the link's result (DeviceLink.h)
    bool intact = false;                 // a whole frame whose check holds
    bool fromSlave = false;              // it comes from the slave asked
    std::span<const std::uint8_t> pdu;   // the reply's PDU, when intact
    std::span<const std::uint8_t> frame; // every reply byte received
    std::size_t expected = 0;            // the reply frame's length, as awaited
    std::span<const std::uint8_t> echo;  // the request handed back before the reply, dropped
};

// How a request PDU travels to one slave and its reply comes back, over one
// link: Modbus RTU wraps the PDU in the slave address and a CRC, and knows
// a reply's length from its function code. The transactions above it
// (ModbusMaster) know PDUs, not frames.
class ModbusFraming {
public:
    virtual ~ModbusFraming() = default;

    virtual bool LinkOpen() const = 0;
    // Frames the request for slave, waiting first for whatever quiet the
    // line needs between frames. The frame stays valid until the next Frame.
    virtual std::span<const std::uint8_t> Frame(std::uint8_t slave, std::span<const std::uint8_t> pdu) = 0;
    // Sends the frame and receives its reply: replyPduLength bytes of PDU,
    // or an exception reply's two. replyPduHead is how the PDU of the reply
    // begins when it answers, which tells an echo of the request from it.
    virtual FramedReply Exchange(std::size_t replyPduLength, std::span<const std::uint8_t> replyPduHead) = 0;
    // The last exchange that could tell found the adapter echoing.
    virtual bool AdapterEchoes() const = 0;

protected:
    ModbusFraming() = default;
    ModbusFraming(const ModbusFraming&) = default;
    ModbusFraming& operator=(const ModbusFraming&) = default;
};

} // namespace qvm
