#pragma once

#include <cstdint>
#include <filesystem>

namespace qvm {

// The serial line as the settings file keeps it; the member defaults are the
// values used when the file does not say otherwise (19200 bit/s, even parity,
// one stop bit, 8 data bits). Codes: parity 0 none, 1 odd, 2 even; stop bits
// 0 one, 1 one and a half, 2 two.
struct LineSettings {
    std::int32_t BaudRate = 19200;
    std::uint8_t ParityCode = 2;
    std::uint8_t StopBitsCode = 0;
    std::uint8_t DataBits = 8;

    bool operator==(const LineSettings&) const = default;
};

struct StoredSettings {
    LineSettings Line;
    bool Tray = false; // hide to the notification area instead of minimising

    bool operator==(const StoredSettings&) const = default;
};

// The program's persistent settings: section "PC" of an INI file. Reading
// never fails; a write that the file system refuses throws SettingsWriteError.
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
