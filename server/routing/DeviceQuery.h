#pragma once

#include "DeviceRoster.h"
#include "Refusal.h"

#include <optional>
#include <string_view>
#include <variant>

namespace qvm::web {

// A query split into the device it names and the rest. A device is named by
// "slave=N" as the whole query or its first part before "&"; the rest is
// the parameter text of a GET ("slave=5&offset:-15"). A query that does not
// begin with "slave=" names no device and is all parameter text, as it was
// before devices could be named.
struct DeviceQuery {
    std::optional<std::string_view> slave; // the text after "slave=", undecoded
    std::string_view rest;
};

DeviceQuery SplitDeviceQuery(std::string_view query);

// The device of the roster a request is answered for: the one its query
// names, else the chosen one. An address that is not a number from 1 to
// 247 gets a 400 refusal, one that is not polled a 404 naming the polled
// addresses.
std::variant<RosterDevice, Refusal> NamedDevice(const DeviceRoster& roster, std::optional<std::string_view> slave);

} // namespace qvm::web
