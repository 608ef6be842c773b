#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qvm {

// Where the web password that the program makes for a network listen is
// kept. On Linux beside the settings file, named as it is with the
// extension ".web-password"; on Windows under the user's own local
// application data (%LOCALAPPDATA%\QVM Configurator), whatever folder the
// settings are in, so that it never lands in a folder that others share.
std::filesystem::path WebPasswordFilePath(const std::filesystem::path& settingsFile);

// The password kept in the file; when there is none yet, a new one
// (web::NewWebPassword), written there first. Only the owner can read the
// file: on Linux mode 0600, on Windows an access list that names the user
// alone. Throws std::runtime_error naming the file, the cause and the fix:
// for a link or anything else than a regular file at that name, a file
// others may read or that belongs to another user, and a content that is no
// strong password.
std::string KeptWebPassword(const std::filesystem::path& file);

// The platform's part, which never resolves a link itself.
// The file's whole text, or nothing when there is no file by that name;
// throws std::runtime_error for a file the rules above refuse.
std::optional<std::string> ReadPrivateFile(const std::filesystem::path& file);
// Creates the file (and its missing folders) with the text, whole or not at
// all; false when a file by that name exists already, which stays as it is.
// Throws std::runtime_error when it cannot be written.
bool CreatePrivateFile(const std::filesystem::path& file, std::string_view text);

} // namespace qvm
