#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvm {

// Where a running configurator serves its web documents.
struct WebAddress {
    std::string host; // a name or an address, IPv6 without its brackets
    std::uint16_t port;
    std::string hostHeader; // HOST:PORT as the URL gives it, for the Host header
};

// The address of "http://HOST:PORT" (a "/" after it allowed). Throws
// std::invalid_argument, saying what the URL lacks, for anything else: no
// other scheme, path, user or query.
WebAddress ParseWebAddress(std::string_view url);

// A command through a configurator ends within kWebCommandTime, and
// kWebWriteTime more for each setting it writes: no retry, pause or wait
// goes beyond.
inline constexpr std::chrono::seconds kWebCommandTime{20};
inline constexpr std::chrono::seconds kWebWriteTime{20};

} // namespace qvm
