#include "ReadStateReadout.h"

#include "FieldReadAge.h"
#include "SettingsReadout.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace qvm::web {
namespace {

// The quoted key of a key piece: "offset" of {"offset": or ,"offset":.
std::string_view QuotedKey(std::string_view keyPiece) {
    const auto open = keyPiece.find('"');
    return keyPiece.substr(open, keyPiece.find('"', open + 1) - open + 1);
}

} // namespace

std::string GetReadState(const ImageSnapshot& snapshot, GroupReads::TimePoint now) {
    std::string unknown;
    std::string stale;
    // The sensor line's keys appear twice in the readout, with one field.
    std::vector<std::string_view> listed;
    for (const JsonPair& pair : SettingsReadoutPairs()) {
        const std::string_view key = QuotedKey(pair.keyPiece);
        if (std::find(listed.begin(), listed.end(), key) != listed.end())
            continue;
        listed.push_back(key);
        const ReadAge read = FieldReadAge(pair.field, snapshot.image, snapshot.reads, now);
        if (read.kind == ReadAge::Kind::Unknown)
            unknown.append(unknown.empty() ? "" : ",").append(key);
        else if (read.kind == ReadAge::Kind::Stale)
            stale.append(stale.empty() ? "" : ",").append(key).append(":").append(std::to_string(read.age.count()));
    }
    return "{\"unknown\":[" + unknown + "],\"stale\":{" + stale + "}}";
}

} // namespace qvm::web
