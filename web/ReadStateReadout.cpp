/*
 * Reports, for each distinct readout key, whether its field's read age is of kind Unknown or
 * Stale, as one JSON object with an "unknown" list of keys and a "stale" object of key to age; a
 * field of any other kind appears in neither.
 */
#include "ReadStateReadout.h"

#include "FieldReadAge.h"
#include "JsonWriter.h"
#include "SettingsReadout.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace qvm::web {

std::string GetReadState(const ImageSnapshot& snapshot, GroupReads::TimePoint now) {
    JsonWriter unknown;
    JsonWriter stale;
    unknown.Open('[');
    stale.Open('{');
    // The sensor line's keys appear twice in the readout, with one field.
    std::vector<std::string_view> listed;
    for (const JsonPair& pair : SettingsReadoutPairs()) {
        // Only a key's first pair counts; a later pair with the same key is skipped, so no key
        // appears twice in either part.
        if (std::find(listed.begin(), listed.end(), pair.key) != listed.end())
            continue;
        listed.push_back(pair.key);
        const ReadAge read = FieldReadAge(pair.field, snapshot.image, snapshot.reads, now);
        if (read.kind == ReadAge::Kind::Unknown) {
            unknown.String(pair.key);
        } else if (read.kind == ReadAge::Kind::Stale) {
            stale.Key(pair.key);
            stale.Number(static_cast<std::int64_t>(read.age.count()));
        }
    }
    unknown.Close(']');
    stale.Close('}');
    JsonWriter out;
    out.Open('{');
    out.Key("unknown");
    out.Raw(unknown.text);
    out.Key("stale");
    out.Raw(stale.text);
    out.Close('}');
    return std::move(out.text);
}

} // namespace qvm::web
