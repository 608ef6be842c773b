#pragma once

#include "DATA_QVM.h"
#include "JsonPairs.h"

#include <span>
#include <string>

namespace qvm::web {

// The answer text of "/get_init_temp_data.cgi": every setting of the image
// (not the live readings) as 62 key-value pairs in a fixed order, duplicate
// keys included, one line of JSON.
std::string GetInitTempData(const DATA_QVM& image);

// That document's pairs, in its order.
std::span<const JsonPair> SettingsReadoutPairs();

} // namespace qvm::web
