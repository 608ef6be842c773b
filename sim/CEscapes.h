#pragma once

#include <string>
#include <string_view>

namespace qvm::sim {

// Replaces the C escapes \r \n \t \\ and \xHH (two hex digits) by the bytes
// they stand for; throws UsageError for any other backslash sequence.
std::string UnescapeC(std::string_view text);

} // namespace qvm::sim
