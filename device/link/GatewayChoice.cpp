#include "GatewayChoice.h"

namespace qvm {
namespace {

// Typed text, without the spaces around it that a paste brings.
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

GatewayFields PreselectedGatewayFields(std::string_view portName) {
    GatewayFields fields{false, "", std::to_string(kModbusTcpPort), GatewayName::Mode::ModbusTcp};
    if (!IsGatewayName(portName))
        return fields;
    const auto parsed = ParseGatewayName(portName);
    const auto* gateway = std::get_if<GatewayName>(&parsed);
    if (!gateway)
        return fields;
    return {true, gateway->host, std::to_string(gateway->port), gateway->mode};
}

std::variant<GatewayName, std::string> ChosenGateway(const GatewayFields& typed) {
    GatewayFields fields = typed;
    fields.host = Trimmed(typed.host);
    fields.port = Trimmed(typed.port);
    if (fields.host.empty())
        return std::string("Give the gateway's host: its name or IP address");
    if (fields.port.empty() && fields.mode == GatewayName::Mode::RtuOverTcp)
        return std::string("Give the gateway's TCP port: a transparent gateway has no common one");
    // Built as --port takes it, so that the dialog accepts what --port does
    // and says the same of what it does not.
    const bool ipv6 = fields.host.find(':') != std::string::npos && !fields.host.starts_with('[');
    std::string name = std::string(SchemePrefix(fields.mode)) + (ipv6 ? "[" + fields.host + "]" : fields.host);
    if (!fields.port.empty())
        name += ":" + fields.port;
    return ParseGatewayName(name);
}

} // namespace qvm
