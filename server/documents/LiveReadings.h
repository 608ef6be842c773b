#pragma once

#include "DATA_QVM.h"

#include <string>

namespace qvm::web {

// The answer text of "/get_temp_hum.cgi": readings, relay states (relay 2
// first) and unit, one line of JSON.
std::string GetTempHum(const DATA_QVM& image);

} // namespace qvm::web
