#pragma once

#include "DeviceImage.h"
#include "GroupReads.h"

#include <string>

namespace qvm::web {

// The answer text of "/get_read_state.cgi": which settings of the settings
// readout are not the device's current values, one line of JSON,
//   {"unknown":["uplimit","lolimit"],"stale":{"offset":12}}
// "unknown" lists the keys never read since the port was opened, "stale"
// the keys whose latest read failed, each with the whole seconds since it
// was last read. Keys come in the readout's order, each once; a key in
// neither was read in the latest poll.
std::string GetReadState(const ImageSnapshot& snapshot, GroupReads::TimePoint now);

} // namespace qvm::web
