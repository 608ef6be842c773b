/*
 * Turns one setting change into its register write and the state that tracks that write.
 */
#include "SettingRegisterWrite.h"

namespace qvm {

std::int32_t ReadoutAfterWrite(const SettingRow& row, std::int32_t value) {
    return KeptValue(row, FieldValue(row, value));
}

SettingRegisterWrite PlanSettingWrite(const SettingRow& row, std::optional<std::int32_t> value, const DATA_QVM& image,
                                      WriteStates& states, WriteState::TimePoint queued) {
    // With no value given, the image's current readout is written again, passed through
    // ReadoutAfterWrite like a typed value.
    const std::int32_t readout = ReadoutAfterWrite(row, value.value_or(ReadoutValue(row, image)));
    // A queued display_mode write decides the page, so this write lands on the page the device
    // will show once that write is done.
    const auto displayMode = static_cast<std::uint8_t>(states.DisplayModeComing().value_or(image.display_mode));
    SettingRegisterWrite planned;
    planned.write = {RegisterFor(row, displayMode), RegisterValueOf(row, readout), states.NewTicket()};
    WriteState& state = planned.state;
    state.ticket = planned.write.ticket;
    state.value = readout;
    // -1 marks a setting that is not paged.
    state.page = row.paged ? SelectedDisplayPage(displayMode) : -1;
    state.reg = planned.write.WriteRegister;
    state.written = static_cast<std::uint16_t>(planned.write.WriteValue);
    state.queued = queued;
    return planned;
}

} // namespace qvm
