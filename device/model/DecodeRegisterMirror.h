#pragma once

#include "DATA_QVM.h"
#include "RegisterGroups.h"

#include <cstdint>

namespace qvm {

// Turns the bytes of the groups in `read` (those the latest poll read) into
// the image's fields, sets the fields that no register supplies to their
// fixed values, and copies the display page that display_mode selects into
// the active display settings. A field whose group was not read keeps its
// value, except a live reading: that is only ever the latest poll's, so it
// becomes kNoReading. firmware and model are left alone; nothing can fail.
void DecodeRegisterMirror(const RegisterMirror& mirror, GroupSet read, DATA_QVM& image);

// Where a field of the image gets its value from, so that one can tell how
// current the value is.
struct FieldSource {
    enum class Kind {
        Registers, // decoded from the registers of `groups`
        Fixed,     // set by every decode: no register supplies it
        Version,   // firmware and model, from the version read
    };
    Kind kind;
    GroupSet groups;
};

// An active display setting comes from display_mode's group and the group
// of the page that displayMode selects.
FieldSource SourceOf(ImageField field, std::uint8_t displayMode);

} // namespace qvm
