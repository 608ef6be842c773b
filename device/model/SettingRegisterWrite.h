#pragma once

#include "DATA_QVM.h"
#include "SettingsModel.h"
#include "WriteQueue.h"
#include "WriteStates.h"

#include <cstdint>
#include <optional>

namespace qvm {

// A change of one setting as the register write that makes it, and the
// state that follows the write until a read reports the value back.
struct SettingRegisterWrite {
    RegisterWrite write;
    WriteState state;
};

// The write of `value` (a readout number; nothing for the field's own value,
// written again) to the row, planned under the image's lock: `image` and
// `states` are what it guards. A display value goes to the page that
// display_mode selects once the writes before it are done. The write has a
// new ticket, and its state says queued at `queued`; neither is queued or
// recorded yet, so that a write the queue refuses leaves no trace.
SettingRegisterWrite PlanSettingWrite(const SettingRow& row, std::optional<std::int32_t> value, const DATA_QVM& image,
                                      WriteStates& states, WriteState::TimePoint queued);

// What the readout reports once the device has taken a write of value: the
// field's bits of it, as the device keeps them.
std::int32_t ReadoutAfterWrite(const SettingRow& row, std::int32_t value);

} // namespace qvm
