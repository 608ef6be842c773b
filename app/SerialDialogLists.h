#pragma once

#include "LineSettings.h"
#include "WorkerHost.h"

namespace qvm {

// The texts the serial parameters dialog's four lists show when preselected
// from the line settings: a baud rate not in the list selects "9600", a data
// bit count not in it selects "8", a parity or stop-bits code with no entry
// leaves that list empty.
SerialDialogTexts PreselectedDialogTexts(const LineSettings& line);

} // namespace qvm
