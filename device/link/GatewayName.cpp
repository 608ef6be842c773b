#include "GatewayName.h"

#include "PrintableText.h"
#include "WholeNumber.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace qvm {
namespace {

struct Scheme {
    std::string_view prefix;
    GatewayName::Mode mode;
    // When set, a name without ":PORT" is refused instead of taking the Modbus TCP default.
    bool portRequired;
};

// Neither prefix begins the other, so at most one entry matches a name.
constexpr std::array<Scheme, 2> kSchemes{{
    {"tcp://", GatewayName::Mode::ModbusTcp, false},
    {"rtu-tcp://", GatewayName::Mode::RtuOverTcp, true},
}};

// Longest host name DNS allows.
constexpr std::size_t kMaxHostLength = 253;

const Scheme* SchemeOf(std::string_view name) {
    const auto s = std::find_if(kSchemes.begin(), kSchemes.end(),
                                [&](const Scheme& scheme) { return name.starts_with(scheme.prefix); });
    // nullptr when no prefix matches, which IsGatewayName reads as "not a gateway".
    return s == kSchemes.end() ? nullptr : &*s;
}

bool NameCharacter(char c) {
    // The cast to unsigned char keeps std::isalnum defined for bytes above 127.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' || c == '_';
}

// Hex digits and ':' make up an IPv6 address; '.' lets a dotted IPv4 tail through.
bool Ipv6Character(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.'; }

} // namespace

bool IsGatewayName(std::string_view name) { return SchemeOf(name) != nullptr; }

std::variant<GatewayName, std::string> ParseGatewayName(std::string_view name) {
    const Scheme* scheme = SchemeOf(name);
    // Built before any check, so every message names the input in printable form.
    const std::string quoted = "'" + PrintableText(name) + "'";
    if (!scheme)
        return quoted + " is no gateway: it begins with tcp:// or rtu-tcp://";
    std::string_view rest = name.substr(scheme->prefix.size());
    GatewayName gateway{scheme->mode, "", kModbusTcpPort};
    std::string_view host;
    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos)
            return quoted + ": the IPv6 address has no closing ]";
        // The brackets are not part of the host: "[::1]:502" gives host "::1" and leaves ":502" in
        // rest.
        host = rest.substr(1, close - 1);
        if (host.empty() || !std::all_of(host.begin(), host.end(), Ipv6Character))
            return quoted + ": not an IPv6 address between [ and ]";
        rest.remove_prefix(close + 1);
    } else {
        // The host runs to the first ':' or to the end: "plc:1502" gives host "plc" and rest
        // ":1502".
        host = rest.substr(0, rest.find(':'));
        if (host.empty() || !std::all_of(host.begin(), host.end(), NameCharacter))
            return quoted + ": the gateway's host is a name or an address (letters, digits, '.', '-')";
        rest.remove_prefix(host.size());
    }
    // Checked after both branches, so it holds for bracketed hosts too.
    if (host.size() > kMaxHostLength)
        return quoted + ": the host name is longer than " + std::to_string(kMaxHostLength) + " characters";
    gateway.host = std::string(host);
    if (rest.empty()) {
        if (scheme->portRequired)
            return quoted + ": give the gateway's TCP port (rtu-tcp://HOST:PORT); a transparent gateway has "
                            "no common one";
        return gateway;
    }
    // Anything else after the host is refused, e.g. "[::1]x" leaves "x".
    if (!rest.starts_with(':'))
        return quoted + ": a ':' and the TCP port follow the host, and nothing else";
    // Parsed as long, so that a value such as 70000 is caught before the cast to 16 bits below.
    const auto port = ParseWholeNumber<long>(rest.substr(1));
    if (!port || *port < 1 || *port > 65535)
        return quoted + ": the TCP port is a number from 1 to 65535";
    gateway.port = static_cast<std::uint16_t>(*port);
    return gateway;
}

std::string_view SchemePrefix(GatewayName::Mode mode) {
    return std::find_if(kSchemes.begin(), kSchemes.end(), [&](const Scheme& s) { return s.mode == mode; })->prefix;
}

std::string GatewayText(const GatewayName& gateway) {
    // A host with ':' can only have come from brackets, so they are put back. The port is always
    // written, even 502, and ParseGatewayName reads the text back to the same gateway.
    const bool ipv6 = gateway.host.find(':') != std::string::npos;
    return std::string(SchemePrefix(gateway.mode)) + (ipv6 ? "[" + gateway.host + "]" : gateway.host) + ":" +
           std::to_string(gateway.port);
}

const char* ModeText(GatewayName::Mode mode) {
    // Any mode other than ModbusTcp is worded "RTU over TCP".
    return mode == GatewayName::Mode::ModbusTcp ? "Modbus TCP" : "RTU over TCP";
}

} // namespace qvm
