/*
 * Turns stored line settings into the entry texts the serial dialog's baud, parity, data-bit and
 * stop-bit lists preselect, by matching or indexing fixed entry tables.
 */
#include "SerialDialogLists.h"

#include <algorithm>
#include <array>
#include <string>

namespace qvm {
namespace {

constexpr std::array<const char*, 9> kBaudEntries{"1200",  "2400",  "4800",  "9600",  "14400",
                                                  "19200", "38400", "57600", "115200"};
constexpr std::array<const char*, 3> kParityEntries{"None", "Odd", "Even"};
constexpr std::array<const char*, 3> kStopEntries{"1", "1,5", "2"};
constexpr std::array<const char*, 4> kDataEntries{"5", "6", "7", "8"};

template <std::size_t N>
std::string EntryAt(const std::array<const char*, N>& entries, std::uint8_t index) {
    // A code past the table's end gives an empty text, so parity code 3 or stop-bits code 7
    // selects nothing.
    return index < N ? entries[index] : "";
}

} // namespace

SerialDialogTexts PreselectedDialogTexts(const LineSettings& line) {
    const std::string baud = std::to_string(line.BaudRate);
    // The baud rate is matched as text: 19200 gives "19200", which is listed; 250000 is not, so
    // "9600" is chosen.
    const bool listed = std::find(kBaudEntries.begin(), kBaudEntries.end(), baud) != kBaudEntries.end();
    const bool dataListed = line.DataBits >= 5 && line.DataBits <= 8;
    // Data bits index the table from 5, so 7 bits picks entry 2, "7". The braces fill baud,
    // parity, data bits, stop bits in that order.
    return {listed ? baud : "9600", EntryAt(kParityEntries, line.ParityCode),
            dataListed ? kDataEntries[line.DataBits - 5] : "8", EntryAt(kStopEntries, line.StopBitsCode)};
}

} // namespace qvm
