/*
 * Maps between LineSettings and the serial dialog's list texts, both ways. PreselectedDialogTexts
 * picks the entries to show, with a fallback where a value has no entry. ChosenLine reads the
 * chosen texts back into codes. For parity and stop bits, an entry's index in its list is its
 * code.
 */
#include "SerialDialogLists.h"

#include "WholeNumber.h"

#include <algorithm>
#include <string>

namespace qvm {
namespace {

// Becomes the code for text that is in no list.
constexpr std::uint8_t kNoEntry = 255;

template <std::size_t N>
std::string EntryAt(const std::array<const char*, N>& entries, std::uint8_t index) {
    // An out-of-range code gives "", which matches no entry.
    return index < N ? entries[index] : "";
}

template <std::size_t N>
std::uint8_t IndexOf(const std::array<const char*, N>& entries, const std::string& text) {
    const auto found = std::find(entries.begin(), entries.end(), text);
    return found == entries.end() ? kNoEntry : static_cast<std::uint8_t>(found - entries.begin());
}

// The lists hold numbers only; an empty list gives 0.
int Number(const std::string& text) { return ParseWholeNumber<int>(text).value_or(0); }

} // namespace

SerialDialogTexts PreselectedDialogTexts(const LineSettings& line) {
    const std::string baud = std::to_string(line.BaudRate);
    const bool listed = std::find(kBaudEntries.begin(), kBaudEntries.end(), baud) != kBaudEntries.end();
    const bool dataListed = line.DataBits >= 5 && line.DataBits <= 8;
    // A baud rate missing from the list shows "9600". Data bits 5 to 8 index the entries from 0;
    // any other count shows "8".
    return {listed ? baud : "9600", EntryAt(kParityEntries, line.ParityCode),
            dataListed ? kDataEntries[line.DataBits - 5] : "8", EntryAt(kStopEntries, line.StopBitsCode)};
}

LineSettings ChosenLine(const SerialDialogTexts& texts) {
    LineSettings line;
    line.BaudRate = Number(texts.baud);
    // The entry's position is the code: the entry at index 2 gives parity code 2.
    line.ParityCode = IndexOf(kParityEntries, texts.parity);
    line.StopBitsCode = IndexOf(kStopEntries, texts.stopBits);
    // Empty or non-numeric text gives 0 data bits.
    line.DataBits = static_cast<std::uint8_t>(Number(texts.dataBits));
    return line;
}

std::string LineSummary(const SerialDialogTexts& texts) {
    // In the order baud, parity, data bits, stop bits, separated by commas.
    return texts.baud + ',' + texts.parity + ',' + texts.dataBits + ',' + texts.stopBits;
}

} // namespace qvm
