#pragma once

#include "DeviceImage.h"

#include <string>

namespace qvm::web {

// The answer text of "/get_write_state.cgi": where the latest write of each
// setting stands, one line of JSON keyed as the write endpoint takes them,
//   {"brlevel":{"state":"confirmed","value":7,"age":3},
//    "offset":{"state":"sent","value":-15,"page":1,"age":0},
//    "tunit":{"state":"failed","value":1,"age":2,"reason":"the device refused: illegal data value"}}
// state is queued, sent, answered, unconfirmed (the device did not answer
// the write, which may still have reached it: a later read tells),
// confirmed or failed; value the readout's value once the device has it;
// page only for a display value; age the whole seconds since the write was
// queued; reason only when failed or unconfirmed. A setting
// never written since the program started is absent. Only "confirmed" says
// that the device holds the value: a read that started after the device
// answered the write reported it.
std::string GetWriteState(const WriteStates& writes, WriteState::TimePoint now);

// The answer text of "/get_settings_snapshot.cgi": the settings readout, its
// read state and the write states of one moment,
//   {"settings":<get_init_temp_data>,"read":<get_read_state>,"writes":<get_write_state>}
// so that a value, whether it is current and whether a write is done are
// never judged from two moments.
std::string GetSettingsSnapshot(const ImageSnapshot& snapshot, GroupReads::TimePoint now);

} // namespace qvm::web
