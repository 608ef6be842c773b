#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace qvm::soak {

using Clock = std::chrono::steady_clock;

// The time since the soak began, "[mm:ss]" ("[h:mm:ss]" from the first hour).
std::string Stamp();
// Prints one stamped line; safe from any thread.
void Say(std::string_view text);

} // namespace qvm::soak
