/*
 * Splits a query into its slave= prefix and its parameter text, then turns that prefix into a
 * roster device or a refusal. SplitDeviceQuery looks only at the start of the query; NamedDevice
 * validates the address and looks it up in the roster.
 */
#include "DeviceQuery.h"

#include <charconv>
#include <cstdint>
#include <string>

namespace qvm::web {
namespace {

constexpr std::string_view kSlaveName = "slave=";
constexpr int kLastAddress = 247;

// The polled addresses as the refusal names them: "1, 5, 9", or "none".
std::string Polled(const DeviceRoster& roster) {
    std::string text;
    for (const std::uint8_t slave : roster.Slaves())
        text += (text.empty() ? "" : ", ") + std::to_string(slave);
    return text.empty() ? "none" : text;
}

} // namespace

DeviceQuery SplitDeviceQuery(std::string_view query) {
    if (!query.starts_with(kSlaveName))
        return {std::nullopt, query};
    query.remove_prefix(kSlaveName.size());
    const std::size_t amp = query.find('&');
    // "slave=5" alone leaves no parameter text; "slave=5&offset:-15" gives "5" and "offset:-15".
    if (amp == std::string_view::npos)
        return {query, {}};
    return {query.substr(0, amp), query.substr(amp + 1)};
}

std::variant<RosterDevice, Refusal> NamedDevice(const DeviceRoster& roster, std::optional<std::string_view> slave) {
    if (!slave)
        return roster.Chosen();
    // Digits only: no sign, no spaces, no hexadecimal; the text itself is
    // never echoed.
    int address = 0;
    const auto [end, error] = std::from_chars(slave->data(), slave->data() + slave->size(), address);
    // An empty text, trailing characters as in "5x", a minus sign, digits too large for
    // from_chars, or a value outside 1 to 247 all get the 400.
    if (slave->empty() || error != std::errc() || end != slave->data() + slave->size() || (*slave)[0] == '-' ||
        address < 1 || address > kLastAddress)
        return Refusal{400, "400 Bad Request: slave= takes a Modbus address from 1 to " + std::to_string(kLastAddress)};
    if (auto device = roster.Device(static_cast<std::uint8_t>(address)))
        return *std::move(device);
    return Refusal{404, "404 Not Found: no device at address " + std::to_string(address) +
                            " is polled; polled: " + Polled(roster)};
}

} // namespace qvm::web
