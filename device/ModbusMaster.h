#pragma once

#include "SerialPort.h"
#include "TransactionOutcome.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace qvm {

// Modbus RTU master transactions over one serial port: one request, one
// reply, no retries. Results are the link codes of SerialPort (0, -1, -3, -4).
// A reply is taken only when it answers its request: the same slave and
// function, for a read the byte count of the registers asked for, for a
// write the echo of the request. Any other complete reply is -1, like a bad
// CRC, so a late reply to an earlier request cannot pass for this one's.
// A reply's function code is read before the rest of it: an exception
// reply (five bytes) is taken as soon as it is complete, and is -1 with
// LastOutcome Exception and its code in LastException.
class ModbusMaster {
public:
    using Pause = std::function<void(std::chrono::milliseconds)>;
    // Receives one line per request sent and per reply: the bytes in hex,
    // and for a reply how long the transaction took and how it ended.
    using Trace = std::function<void(const std::string&)>;

    static constexpr int kMaxReadCount = 125; // a reply must fit the 256-byte reply half
    static constexpr std::size_t kVersionBufferSize = 259;

    explicit ModbusMaster(SerialPort& port, Pause pause = SleepFor);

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

    // How the last transaction ended; for a version read, its last read.
    TransactionOutcome LastOutcome() const { return lastOutcome_; }
    // The exception code of the last transaction when it was refused; 0 else.
    std::uint8_t LastException() const { return lastException_; }
    // How many bytes came back in the last transaction; for a version read,
    // its last read. A search that finds nothing tells a silent line from
    // one that answers with noise by this.
    std::size_t LastReceivedCount() const { return lastReceived_; }
    // The last transaction failed, and what came back was the request itself
    // (five bytes of it or more): an adapter that hands back what it sends.
    // A read's reply differs from its request at the third byte already.
    bool LastReplyWasEcho() const { return lastEcho_; }

    static void SleepFor(std::chrono::milliseconds ms);

private:
    // Sends the request at the front of FrameBuffer and receives replyLength
    // bytes into its second half (or an exception reply's five), checking
    // the CRC and that the reply begins with replyHead. Sets LastOutcome.
    std::int32_t Transact(std::size_t requestLength, std::size_t replyLength, std::span<const std::uint8_t> replyHead);
    // Receives the reply: its head up to the function code and the exception
    // code first, then what the function code says is left. Returns the
    // port's result; `received` counts the bytes that came.
    std::int32_t ReceiveReply(std::size_t replyLength, std::span<const std::uint8_t> replyHead, std::size_t& received);
    // Builds slave, function, two 16-bit fields and the CRC in FrameBuffer.
    void BuildRequest(std::uint8_t slave, std::uint8_t functionCode, std::int32_t first, std::int32_t second);
    void TraceReply(std::size_t received, std::size_t expected, std::int32_t result,
                    std::chrono::steady_clock::duration took) const;

    SerialPort& port_;
    Pause pause_;
    Trace trace_;
    TransactionOutcome lastOutcome_ = TransactionOutcome::NotSent;
    std::uint8_t lastException_ = 0;
    std::size_t lastReceived_ = 0;
    bool lastEcho_ = false;
    std::array<std::uint8_t, 512> FrameBuffer{}; // request in the first half, reply in the second
};

} // namespace qvm
