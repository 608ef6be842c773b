#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace qvm {

struct FileContents {
    std::string Text;
    std::error_code Error; // why the file could not be read; the text is then empty
};

// Why a file that opened was not read.
enum class FileRefusal {
    NotRegular = 1, // a device, FIFO or socket: reading may never end
    TooLarge,
};
std::error_code make_error_code(FileRefusal refusal);

// The whole content of a regular file of at most maxBytes. A folder gives
// is_a_directory; anything else is refused with a FileRefusal before its
// content is read.
FileContents ReadFileContents(const std::filesystem::path& file, std::size_t maxBytes);

// Replaces the file's whole content so that a crash leaves either the old or
// the new content: the text goes to a temporary file in the same folder, is
// flushed to the disk and renamed over the file. On Linux a symbolic link is
// followed, and an existing file keeps its permission bits and, where this
// process may set them (as root), its owner and group. Returns the reason of a
// failure, after which the file is untouched and no temporary file remains.
std::error_code ReplaceFileContents(const std::filesystem::path& file, std::string_view text);

// Creates the folder and the missing folders above it, open to the owner only
// (they hold the user's settings). An existing folder is left as it is.
std::error_code CreateMissingFolders(const std::filesystem::path& folder);

} // namespace qvm

template <>
struct std::is_error_code_enum<qvm::FileRefusal> : std::true_type {};
