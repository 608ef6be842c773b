#pragma once

#include "IniDocument.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace qvm {

// A settings file that the file system refused to write.
class SettingsWriteError : public std::runtime_error {
public:
    SettingsWriteError(const std::filesystem::path& file, std::error_code reason);

    const std::filesystem::path& File() const { return file_; }
    std::error_code Reason() const { return reason_; }

private:
    std::filesystem::path file_;
    std::error_code reason_;
};

// A settings file that is no settings file at all: not a regular file, or
// larger than IniFile::kMaxBytes.
class SettingsReadError : public std::runtime_error {
public:
    SettingsReadError(const std::filesystem::path& file, std::error_code reason);
};

// The settings store: an INI file opened for one group of reads or writes.
// The file is read when the store is opened; writes change that copy and
// Save() puts the whole group into the file as one atomic replace.
class IniFile {
public:
    // Far beyond any settings file: a bigger one is not read at all.
    static constexpr std::size_t kMaxBytes = 1024 * 1024;

    explicit IniFile(std::filesystem::path file);

    // Never fails: a missing file, section or key, or a value that is not a
    // whole number gives the fallback. Whole numbers are decimal with an
    // optional sign, or "0x" and a hexadecimal 32-bit pattern.
    std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t fallback) const;
    // Any non-zero number is true.
    bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;

    // The value as it stands in the file, blanks around it removed.
    std::string ReadText(std::string_view section, std::string_view key, std::string_view fallback) const;

    void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
    // value must hold no line end.
    void WriteText(std::string_view section, std::string_view key, std::string_view value);
    void WriteBool(std::string_view section, std::string_view key, bool value);

    // Creates the file's folder when missing. Throws SettingsWriteError when
    // the folder or file cannot be written, or when the file exists but could
    // not be read (replacing it would lose its content).
    void Save() const;

    const std::filesystem::path& Path() const { return file_; }
    // Why the file could not be read (a missing file is no failure); the
    // reads then give their fallbacks.
    std::error_code ReadError() const { return readError_; }

private:
    std::filesystem::path file_;
    std::error_code readError_;
    IniDocument document_;
};

} // namespace qvm
