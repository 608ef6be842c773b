#pragma once

#include "LineSettings.h"

#include <cstdint>
#include <filesystem>

namespace qvm {

struct StoredSettings {
    LineSettings Line;
    bool Tray = false; // hide to the notification area instead of minimising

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

    // The keys Baud, Parity, StopBits, Size and Tray; the codes keep the low
    // 8 bits of what the file holds, and no value is checked against a range.
    StoredSettings Read() const;

    // Baud, Parity, StopBits and Size, as one replace of the file.
    void WriteLine(const LineSettings& line) const;
    void WriteTray(bool tray) const;

    const std::filesystem::path& Path() const { return file_; }

private:
    std::filesystem::path file_;
};

} // namespace qvm
