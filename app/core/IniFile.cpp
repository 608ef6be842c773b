/*
 * Gives typed reads and writes over an IniDocument loaded once from a settings file, and turns
 * file system failures into exceptions. The constructor reads the file, up to kMaxBytes, and keeps
 * any failure other than a missing file. Reads parse the document's text and fall back on any
 * doubt. Writes change only the document in memory until Save replaces the file with its whole
 * text.
 */
#include "IniFile.h"

#include "FileContents.h"
#include "WholeNumber.h"

#include <optional>
#include <string>

namespace qvm {
namespace {

// Decimal with an optional sign, or "0x" with a pattern of up to 32 bits
// (so 0xFFFFFFFF is -1). Out of range or trailing text is no whole number.
std::optional<std::int32_t> ParseInteger(std::string_view text) {
    // The hexadecimal digits are read as an unsigned 32-bit pattern and then reinterpreted, so
    // 0x80000000 gives the most negative int32.
    if (text.starts_with("0x") || text.starts_with("0X")) {
        const auto pattern = ParseWholeNumber<std::uint32_t>(text.substr(2), 16);
        if (!pattern)
            return std::nullopt;
        return static_cast<std::int32_t>(*pattern);
    }
    // A leading '+' is taken off here, and a sign following it, as in "+-5", is no number.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-'))
            return std::nullopt;
    }
    return ParseWholeNumber<std::int32_t>(text, 10);
}

} // namespace

SettingsWriteError::SettingsWriteError(const std::filesystem::path& file, std::error_code reason)
    : std::runtime_error("Cannot write settings file \"" + file.string() + "\": " + reason.message()), file_(file),
      reason_(reason) {}

SettingsReadError::SettingsReadError(const std::filesystem::path& file, std::error_code reason)
    : std::runtime_error("Cannot use settings file \"" + file.string() + "\": " + reason.message() +
                         (reason == FileRefusal::TooLarge ? " (more than 1 MB)" : "")) {}

// A file that does not exist is an empty store, not a failure; Save then creates it.
IniFile::IniFile(std::filesystem::path file) : file_(std::move(file)) {
    auto contents = ReadFileContents(file_, kMaxBytes);
    if (contents.Error != std::errc::no_such_file_or_directory)
        readError_ = contents.Error;
    document_ = IniDocument(contents.Text);
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key, std::int32_t fallback) const {
    const auto text = document_.Value(section, key);
    if (!text)
        return fallback;
    return ParseInteger(*text).value_or(fallback);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
    // The fallback goes in as 1 or 0, so a value such as "yes", which is no number, also gives the
    // fallback.
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

std::string IniFile::ReadText(std::string_view section, std::string_view key, std::string_view fallback) const {
    return document_.Value(section, key).value_or(std::string(fallback));
}

void IniFile::WriteText(std::string_view section, std::string_view key, std::string_view value) {
    document_.SetValue(section, key, value);
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
    // Written in decimal, which ParseInteger reads back as the same value.
    document_.SetValue(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteInteger(section, key, value ? 1 : 0);
}

void IniFile::Save() const {
    // A file that exists but could not be read is never replaced, since the document holds none of
    // its content.
    if (readError_)
        throw SettingsWriteError(file_, readError_);
    // The folders are made before the replace, since the replace needs the file's folder to exist.
    if (const auto error = CreateMissingFolders(file_.parent_path()))
        throw SettingsWriteError(file_, error);
    if (const auto error = ReplaceFileContents(file_, document_.Text()))
        throw SettingsWriteError(file_, error);
}

} // namespace qvm
