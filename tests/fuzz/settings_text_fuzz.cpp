// Drives the texts the settings commands take from outside with arbitrary
// bytes: a backup file as restore reads it, a typed value as set reads it
// for every setting, and the printing of either. Besides a crash or
// undefined behaviour, a finding is a value outside what the setting can
// hold, or a printed text with a control character left in it.
#include "BackupFile.h"
#include "PrintableText.h"
#include "SettingValue.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

namespace {

using namespace qvm;

// The device as a backup may meet it: each unit, and relay functions with
// and without a name.
DATA_QVM Device(std::uint8_t variant) {
    DATA_QVM d{};
    d.tunit = variant & 1;
    d.rele1_func = variant >> 1 & 3;
    d.rele2_func = variant >> 3 & 7;
    d.display_mode = variant >> 6;
    return d;
}

void Check(bool holds) {
    if (!holds)
        std::abort();
}

// Every value taken reads back as a text the same setting takes again.
void CheckTaken(const SettingRow& row, std::int32_t value, const DATA_QVM& settings) {
    Check(ParseSettingText(row, ControlText(row, value), settings) == value);
}

void CheckPrintable(std::string_view text) {
    const std::string shown = PrintableText(text, std::numeric_limits<std::size_t>::max());
    for (const char c : shown)
        Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    Check(shown.find("\xC2\x80") == std::string::npos && shown.find("\xC2\x9B") == std::string::npos);
    Check(PrintableText(shown, std::numeric_limits<std::size_t>::max()) == shown);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const DATA_QVM current = Device(data[0]);
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    CheckPrintable(text);
    for (const SettingRow& row : SettingRows())
        if (const auto value = ParseSettingText(row, text, current))
            CheckTaken(row, *value, current);
    try {
        const BackupContents backup = ParseBackup(text, current);
        for (const auto& [key, value] : backup.values)
            CheckTaken(*FindSettingRow(key), value, backup.context);
        for (const RefusedValue& refusal : backup.refused)
            Check(PrintableText(refusal.text, std::numeric_limits<std::size_t>::max()) == refusal.text);
    } catch (const NotABackup& e) {
        const std::string why = e.what();
        Check(PrintableText(why, std::numeric_limits<std::size_t>::max()) == why);
    }
    return 0;
}
