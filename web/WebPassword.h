#pragma once

#include <string>
#include <string_view>

namespace qvm::web {

inline constexpr std::string_view kDefaultWebPassword = "vokem";

// The web password: the environment variable QVM_WEB_PASSWORD when it is set
// (also when set empty), else the default.
std::string WebPasswordFromEnvironment();

} // namespace qvm::web
