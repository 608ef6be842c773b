#pragma once

#include "LineSettings.h"
#include "WorkerHost.h"

#include <array>
#include <string>

namespace qvm {

// The entries of the dialog's four lists, in their order; a parity or
// stop-bits entry's index is its code.
inline constexpr std::array<const char*, 9> kBaudEntries{"1200",  "2400",  "4800",  "9600",  "14400",
                                                         "19200", "38400", "57600", "115200"};
inline constexpr std::array<const char*, 3> kParityEntries{"None", "Odd", "Even"};
inline constexpr std::array<const char*, 3> kStopEntries{"1", "1,5", "2"};
inline constexpr std::array<const char*, 4> kDataEntries{"5", "6", "7", "8"};

// The texts the serial parameters dialog's four lists show when preselected
// from the line settings: a baud rate not in the list selects "9600", a data
// bit count not in it selects "8", a parity or stop-bits code with no entry
// leaves that list empty.
SerialDialogTexts PreselectedDialogTexts(const LineSettings& line);

// The line the lists' texts give; a parity or stop-bits list without a
// selection gives 255.
LineSettings ChosenLine(const SerialDialogTexts& texts);

// The texts as Label3 shows them, "19200,Even,8,1": baud, parity, data bits,
// stop bits.
std::string LineSummary(const SerialDialogTexts& texts);

} // namespace qvm
