#pragma once

#include "Refusal.h"

#include <string>
#include <variant>

namespace qvm::web {

// What a CGI endpoint gives back: its answer text, or a refusal to send in
// its place.
using EndpointAnswer = std::variant<std::string, Refusal>;

} // namespace qvm::web
