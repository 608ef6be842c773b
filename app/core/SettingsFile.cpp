/*
 * Reads and writes the program's settings as keys of one INI section. Each write opens the file
 * afresh, sets only its own keys and saves once. Reading starts from a default-constructed
 * StoredSettings for every key, so a missing key falls back to its default. Only a path that is
 * not a regular file, or one too large, makes reading throw.
 */
#include "SettingsFile.h"

#include "FileContents.h"
#include "IniFile.h"
#include "ModbusProtocol.h"
#include "PrintableText.h"

#include <string_view>

namespace qvm {
namespace {

constexpr std::string_view Section = "PC";
constexpr std::string_view BaudKey = "Baud";
constexpr std::string_view ParityKey = "Parity";
constexpr std::string_view StopBitsKey = "StopBits";
constexpr std::string_view SizeKey = "Size";
constexpr std::string_view TrayKey = "Tray";
constexpr std::string_view PortKey = "Port";
constexpr std::string_view AddressKey = "Address";

// Keeps only the low 8 bits, so 257 in the file becomes code 1.
std::uint8_t LowByte(std::int32_t value) { return static_cast<std::uint8_t>(value); }

// A line end would split the key's line in two, and the name is shown in
// the log and in messages.
bool PlainText(const std::string& text) { return PrintableText(text) == text; }

} // namespace

SettingsFile::SettingsFile(std::filesystem::path file) : file_(std::move(file)) {}

StoredSettings SettingsFile::Read() const {
    const IniFile ini(file_);
    // Only these two refusals throw here; a missing or otherwise unreadable file goes on to the
    // key reads below with their defaults.
    if (const auto error = ini.ReadError(); error == FileRefusal::NotRegular || error == FileRefusal::TooLarge)
        throw SettingsReadError(file_, error);
    const StoredSettings defaults;
    StoredSettings settings;
    settings.Line.BaudRate = ini.ReadInteger(Section, BaudKey, defaults.Line.BaudRate);
    settings.Line.ParityCode = LowByte(ini.ReadInteger(Section, ParityKey, defaults.Line.ParityCode));
    settings.Line.StopBitsCode = LowByte(ini.ReadInteger(Section, StopBitsKey, defaults.Line.StopBitsCode));
    settings.Line.DataBits = LowByte(ini.ReadInteger(Section, SizeKey, defaults.Line.DataBits));
    settings.Tray = ini.ReadBool(Section, TrayKey, defaults.Tray);
    // A port that PrintableText would alter is dropped, which leaves Port empty.
    if (std::string port = ini.ReadText(Section, PortKey, ""); PlainText(port))
        settings.Port = std::move(port);
    // Addresses from 1 to kSearchLastAddress are kept; 0, negatives or anything larger leave
    // Address at 0, meaning none.
    if (const std::int32_t address = ini.ReadInteger(Section, AddressKey, 0);
        address >= 1 && address <= kSearchLastAddress)
        settings.Address = static_cast<std::uint8_t>(address);
    return settings;
}

void SettingsFile::WriteLine(const LineSettings& line) const {
    IniFile ini(file_);
    ini.WriteInteger(Section, BaudKey, line.BaudRate);
    ini.WriteInteger(Section, ParityKey, line.ParityCode);
    ini.WriteInteger(Section, StopBitsKey, line.StopBitsCode);
    ini.WriteInteger(Section, SizeKey, line.DataBits);
    // The four line keys reach the file in this single save.
    ini.Save();
}

void SettingsFile::WriteTray(bool tray) const {
    IniFile ini(file_);
    ini.WriteBool(Section, TrayKey, tray);
    ini.Save();
}

void SettingsFile::WriteDevice(const std::string& port, std::uint8_t address) const {
    IniFile ini(file_);
    // A port that is not plain text is skipped, but the address is still written and saved.
    if (PlainText(port))
        ini.WriteText(Section, PortKey, port);
    ini.WriteInteger(Section, AddressKey, address);
    ini.Save();
}

} // namespace qvm
