/*
 * Answers "/get_read_state.cgi". It walks the settings readout's pairs and checks each key's field
 * with FieldReadAge against the snapshot and now. Unknown keys go to one list and stale keys, with
 * their ages, to another. Both lists are then written with JsonWriter: an array, and an object of
 * key to age.
 */
#include "ReadStateReadout.h"

#include "FieldReadAge.h"
#include "JsonWriter.h"
#include "SettingsReadout.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace qvm::web {

std::string GetReadState(const ImageSnapshot& snapshot, GroupReads::TimePoint now) {
    std::vector<std::string_view> unknown;
    std::vector<std::pair<std::string_view, std::int64_t>> stale;
    // The sensor line's keys appear twice in the readout, with one field.
    std::vector<std::string_view> listed;
    for (const JsonPair& pair : SettingsReadoutPairs()) {
        // A key seen before is skipped. Its field was already checked, so it is listed once, in
        // the place of its first appearance.
        if (std::find(listed.begin(), listed.end(), pair.key) != listed.end())
            continue;
        listed.push_back(pair.key);
        const ReadAge read = FieldReadAge(pair.field, snapshot.image, snapshot.reads, now);
        if (read.kind == ReadAge::Kind::Unknown)
            unknown.push_back(pair.key);
        else if (read.kind == ReadAge::Kind::Stale)
            stale.emplace_back(pair.key, read.age.count());
    }
    JsonWriter out;
    out.Open('{');
    out.Key("unknown");
    // When no key is unknown, this writes an empty array [] rather than leaving the key out.
    out.Strings(unknown);
    out.Key("stale");
    out.Open('{');
    for (const auto& [key, age] : stale) {
        out.Key(key);
        // The age's count is written as a whole number, using the int64 overload.
        out.Number(age);
    }
    out.Close('}');
    out.Close('}');
    return std::move(out.text);
}

} // namespace qvm::web
