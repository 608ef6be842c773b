#pragma once

#include "GatewayName.h"

#include <array>
#include <string>
#include <string_view>
#include <variant>

namespace qvm {

// The serial dialog's choice between the serial line and a network gateway,
// as its fields show it; both fronts draw it, the behaviour is here.
struct GatewayFields {
    bool chosen = false; // "Network gateway", not "Serial line"
    std::string host;
    std::string port; // as typed
    GatewayName::Mode mode = GatewayName::Mode::ModbusTcp;

    bool operator==(const GatewayFields&) const = default;
};

// The mode list's entries, in their order: an entry's index is its mode.
inline constexpr std::array<GatewayName::Mode, 2> kGatewayModes{GatewayName::Mode::ModbusTcp,
                                                                GatewayName::Mode::RtuOverTcp};

// Why the line lists are greyed while the gateway is chosen, shown in the dialog.
inline constexpr const char* kLinesSetInGateway =
    "The line lists are greyed: a gateway sets its serial side's baud rate, parity, stop bits and data bits "
    "itself; set them in the gateway";
// Why Detect does not apply to a gateway, in the dialog and in the log.
inline constexpr const char* kNoDetectThroughGateway =
    "Detect does not apply to a gateway: its serial side's baud rate and parity are set in the gateway itself";

// The fields as the dialog opens on the port in use: a gateway's name
// chooses the gateway with its host, port and mode; any other name (or a
// gateway name that does not parse) the serial line, with the Modbus TCP
// port filled in for a gateway the operator may yet choose.
GatewayFields PreselectedGatewayFields(std::string_view portName);

// The gateway the fields give, or why they give none, in words for the
// operator (outside text made printable). Only for chosen fields.
std::variant<GatewayName, std::string> ChosenGateway(const GatewayFields& fields);

} // namespace qvm
