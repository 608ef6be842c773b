#pragma once

#include "LineSettings.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace qvm {

struct StoredSettings {
    LineSettings Line;
    bool Tray = false; // hide to the notification area instead of minimising
    // The device last started with: its port ("" none) and slave address
    // (0 none).
    std::string Port;
    std::uint8_t Address = 0;

    bool operator==(const StoredSettings&) const = default;
};

// The program's persistent settings: section "PC" of an INI file. Reading
// gives the defaults when the file is missing or unreadable, and throws
// SettingsReadError for a path that holds no settings file at all (a device,
// a FIFO, or a file over 1 MB); a write that the file system
// refuses throws SettingsWriteError.
class SettingsFile {
public:
    explicit SettingsFile(std::filesystem::path file);

    // The keys Baud, Parity, StopBits, Size, Tray, Port and Address; the
    // codes keep the low 8 bits of what the file holds, and no line value is
    // checked against a range. An address outside 1 to 247, or a port that
    // is not printable text (PrintableText), counts as none.
    StoredSettings Read() const;

    // Baud, Parity, StopBits and Size, as one replace of the file.
    void WriteLine(const LineSettings& line) const;
    void WriteTray(bool tray) const;
    // Port and Address, as one replace of the file; a port name that is not
    // printable text is not written.
    void WriteDevice(const std::string& port, std::uint8_t address) const;

    const std::filesystem::path& Path() const { return file_; }

private:
    std::filesystem::path file_;
};

} // namespace qvm
