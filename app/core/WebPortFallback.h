#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qvm {

// The web server's port when none was given, and where it falls back to.
inline constexpr std::uint16_t kDefaultWebPort = 80;
inline constexpr std::uint16_t kFallbackWebPortFirst = 8080;
inline constexpr std::uint16_t kFallbackWebPortLast = 8089;

// Starts listening through listen, which throws web::HttpServerError when
// the port cannot be had. A port given on the command line is strict: its
// failure is thrown. Without one, port 80; when 80 is refused to this user or
// taken by another program (a menu entry starts the program as a plain user,
// and a menu entry takes no options), the first free port of 8080 to 8089,
// and the line for the log that says why and where the pages are. When all
// of them are taken, the failure on port 80 is thrown, saying so.
std::optional<std::string> ListenOnWebPort(std::optional<std::uint16_t> given,
                                           const std::function<void(std::uint16_t)>& listen);

// Why a port below 1024 is refused to this user, as the log words it
// ("Port 80 needs root"); it differs between the platforms.
std::string PrivilegedPortRefusal(std::uint16_t port);

} // namespace qvm
