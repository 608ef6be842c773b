#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qvm {

// Result codes of the device link. Callers turn them into messages.
inline constexpr std::int32_t kLinkOk = 0;
inline constexpr std::int32_t kLinkFailed = -1; // platform failure, bad CRC, no port for a transaction
inline constexpr std::int32_t kLinkNoPort = -3; // no port open, or the port could not be opened
inline constexpr std::int32_t kLinkShort = -4;  // fewer bytes than expected within the reply timeout

// What kind of link carries the frames, for the framing above it: a serial
// line asks for silence between frames, measured in its characters; a TCP
// stream keeps frames apart itself. The far end speaks RTU frames (a serial
// line, a transparent gateway) or MBAP frames (a Modbus TCP gateway).
struct LinkKind {
    enum class Transport { Serial, Tcp };
    enum class Framing { Rtu, ModbusTcp };
    Transport transport = Transport::Serial;
    std::int32_t baud = 0; // the line's bits per second; 0 on TCP
    Framing framing = Framing::Rtu;
};

// The narrow path from the Modbus framing to the device: it moves bytes
// with a deadline and says what it is, and knows nothing of frames. The
// serial port is the first implementation; opening one is the owner's
// business, as each kind opens differently.
class DeviceLink {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    virtual ~DeviceLink() = default;

    virtual bool IsOpen() const = 0;
    virtual LinkKind Kind() const = 0;
    // How long a reply may take, as chosen when the link was opened.
    virtual std::chrono::milliseconds ReplyTimeout() const = 0;

    // Sends the whole frame. -3 without a link, -1 when the platform fails.
    virtual std::int32_t Send(std::span<const std::uint8_t> frame) = 0;
    // Fills `into` completely, waiting no later than `deadline`; `received`
    // counts the bytes that came, also when they came short. -3 without a
    // link, -1 when the platform fails, -4 when the deadline passed first.
    virtual std::int32_t Receive(std::span<std::uint8_t> into, Deadline deadline, std::size_t& received) = 0;
    // Drops whatever input is waiting, so that a late or stray byte cannot
    // shift the next reply. Nothing happens without a link.
    virtual void DiscardInput() = 0;

protected:
    DeviceLink() = default;
    DeviceLink(const DeviceLink&) = default;
    DeviceLink& operator=(const DeviceLink&) = default;
};

} // namespace qvm
