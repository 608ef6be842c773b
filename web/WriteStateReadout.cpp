/*
 * Renders each key's write state as JSON, and joins it with the settings values and the read state
 * into one snapshot object.
 */
#include "WriteStateReadout.h"

#include "JsonText.h"
#include "ReadStateReadout.h"
#include "SettingsReadout.h"

namespace qvm::web {

std::string GetWriteState(const WriteStates& writes, WriteState::TimePoint now) {
    std::string out = "{";
    for (const auto& [key, state] : writes.All()) {
        const auto age = std::chrono::floor<std::chrono::seconds>(now - state.queued).count();
        // A comma goes before every entry but the first, told by the text holding more than the
        // opening brace.
        out.append(out.size() > 1 ? ",\"" : "\"").append(key).append("\":{\"state\":\"");
        out.append(PhaseName(state.phase)).append("\",\"value\":").append(std::to_string(state.value));
        if (state.page >= 0)
            out.append(",\"page\":").append(std::to_string(state.page));
        // Floored seconds never go out negative: a queue time half a second after now floors to -1
        // and is written as 0.
        out.append(",\"age\":").append(std::to_string(age < 0 ? 0 : age));
        if (state.phase == WriteState::Phase::Failed)
            out.append(",\"reason\":").append(EscapedDeviceText("\"" + state.reason + "\""));
        out.append("}");
    }
    return out + "}";
}

std::string GetSettingsSnapshot(const ImageSnapshot& snapshot, GroupReads::TimePoint now) {
    return "{\"settings\":" + GetInitTempData(snapshot.image) + ",\"read\":" + GetReadState(snapshot, now) +
           ",\"writes\":" + GetWriteState(snapshot.writes, now) + "}";
}

} // namespace qvm::web
