/*
 * Builds the write-state and snapshot answers. GetWriteState writes one object per key in
 * WriteStates::All, and GetSettingsSnapshot splices three documents of one snapshot into a single
 * object as raw JSON.
 */
#include "WriteStateReadout.h"

#include "JsonText.h"
#include "JsonWriter.h"
#include "ReadStateReadout.h"
#include "SettingsReadout.h"

namespace qvm::web {

std::string GetWriteState(const WriteStates& writes, WriteState::TimePoint now) {
    JsonWriter out;
    out.Open('{');
    for (const auto& [key, state] : writes.All()) {
        // Floored to whole seconds: 2.9 s since queueing gives 2. A queued time after now gives a
        // negative age, which is written as 0.
        const auto age = std::chrono::floor<std::chrono::seconds>(now - state.queued).count();
        out.Key(key);
        out.Open('{');
        out.Member("state", PhaseName(state.phase));
        out.Key("value");
        out.Number(static_cast<std::int64_t>(state.value));
        if (state.page >= 0) {
            out.Key("page");
            out.Number(state.page);
        }
        out.Key("age");
        out.Number(static_cast<std::int64_t>(age < 0 ? 0 : age));
        if (state.phase == WriteState::Phase::Failed || state.phase == WriteState::Phase::Unconfirmed) {
            out.Key("reason");
            // The reason is wrapped in quotes before escaping, so the raw text lands as a JSON
            // string.
            out.Raw(EscapedDeviceText("\"" + state.reason + "\""));
        }
        out.Close('}');
    }
    out.Close('}');
    return std::move(out.text);
}

std::string GetSettingsSnapshot(const ImageSnapshot& snapshot, GroupReads::TimePoint now) {
    JsonWriter out;
    out.Open('{');
    out.Key("settings");
    out.Raw(GetInitTempData(snapshot.image));
    out.Key("read");
    out.Raw(GetReadState(snapshot, now));
    out.Key("writes");
    out.Raw(GetWriteState(snapshot.writes, now));
    out.Close('}');
    return std::move(out.text);
}

} // namespace qvm::web
