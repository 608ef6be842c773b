#pragma once

#include <string_view>

namespace qvm::sim {

// The text of qvm-sim --help.
std::string_view SimHelp();

} // namespace qvm::sim
