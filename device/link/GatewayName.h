#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace qvm {

// A port can be a network gateway in front of an RS-485 line, named
//   tcp://HOST[:PORT]       Modbus TCP (MBAP frames, the unit id is the
//                           slave address); PORT defaults to 502
//   rtu-tcp://HOST:PORT     RTU frames with their CRC on the TCP stream, as a
//                           transparent serial device server passes them;
//                           such servers have no common port, so it is asked
// HOST is a name, an IPv4 address or an IPv6 address in brackets.
struct GatewayName {
    enum class Mode { ModbusTcp, RtuOverTcp };
    Mode mode = Mode::ModbusTcp;
    std::string host;
    std::uint16_t port = 0;

    bool operator==(const GatewayName&) const = default;
};

inline constexpr std::uint16_t kModbusTcpPort = 502;

// The name begins as a gateway's does (tcp:// or rtu-tcp://), well formed
// or not: such a name is never a serial device.
bool IsGatewayName(std::string_view name);

// The gateway the name gives, or why it gives none (in words for the
// operator, outside text made printable). Only for a name IsGatewayName takes.
std::variant<GatewayName, std::string> ParseGatewayName(std::string_view name);

// "tcp://" or "rtu-tcp://": how a gateway's name in the mode begins.
std::string_view SchemePrefix(GatewayName::Mode mode);

// "tcp://host:502": the name of the gateway, with its port.
std::string GatewayText(const GatewayName& gateway);

// "Modbus TCP" or "RTU over TCP", for the log.
const char* ModeText(GatewayName::Mode mode);

} // namespace qvm
