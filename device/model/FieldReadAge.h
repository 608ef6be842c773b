#pragma once

#include "DATA_QVM.h"
#include "GroupReads.h"

namespace qvm {

// How current one field of the image is: a decoded field by the
// reads of the groups it comes from; a fixed field, fresh once any group
// has been read since the port was opened; firmware and model, fresh once
// the device's version has been read (never stale: it is read once).
ReadAge FieldReadAge(ImageField field, const DATA_QVM& image, const GroupReads& reads, GroupReads::TimePoint now);

} // namespace qvm
