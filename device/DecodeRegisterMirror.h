#pragma once

#include "DATA_QVM.h"
#include "RegisterGroups.h"

namespace qvm {

// Turns the raw register bytes into the image's fields, sets the fields that
// no register supplies to their fixed values, and copies the display page
// that display_mode selects into the active display settings. Every field
// except firmware and model is written; nothing can fail.
void DecodeRegisterMirror(const RegisterMirror& mirror, DATA_QVM& image);

} // namespace qvm
