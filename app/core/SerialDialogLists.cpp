/*
 * Maps stored line settings to the texts the serial dialog preselects, using fixed fallbacks for
 * values the dialog's lists do not hold.
 */
#include "SerialDialogLists.h"

#include <algorithm>
#include <string>

namespace qvm {
namespace {

template <std::size_t N>
std::string EntryAt(const std::array<const char*, N>& entries, std::uint8_t index) {
    // An out-of-range code selects an empty text rather than reading past the array.
    return index < N ? entries[index] : "";
}

} // namespace

SerialDialogTexts PreselectedDialogTexts(const LineSettings& line) {
    const std::string baud = std::to_string(line.BaudRate);
    const bool listed = std::find(kBaudEntries.begin(), kBaudEntries.end(), baud) != kBaudEntries.end();
    // Data bits 5 to 8 index the data entries from 0, so 7 picks entry 2; any other value shows
    // "8".
    const bool dataListed = line.DataBits >= 5 && line.DataBits <= 8;
    return {listed ? baud : "9600", EntryAt(kParityEntries, line.ParityCode),
            dataListed ? kDataEntries[line.DataBits - 5] : "8", EntryAt(kStopEntries, line.StopBitsCode)};
}

} // namespace qvm
