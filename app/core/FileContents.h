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

// Why a file was not read or written.
enum class FileRefusal {
    NotRegular = 1, // a device, FIFO or socket: reading may never end, a write would replace it
    TooLarge,
};
std::error_code make_error_code(FileRefusal refusal);

// The whole content of a regular file of at most maxBytes. A folder gives
// is_a_directory; anything else is refused with a FileRefusal before its
// content is read.
FileContents ReadFileContents(const std::filesystem::path& file, std::size_t maxBytes);

// Who may read a file the program writes.
enum class FileAccess {
    AsBefore,  // an existing file's permission bits (and owner, as root); the umask's for a new one
    OwnerOnly, // read and write for the owner alone, whatever was there
};

// The one way the program writes a file (settings, backups, anything else):
// only a regular file or a new name is written; a device, FIFO, socket or
// folder is refused by name (FileRefusal::NotRegular, is_a_directory) and
// nothing is written. A symbolic link is never resolved by the program: the
// link itself is replaced by the new file, and what it pointed to stays as
// it was. So a link planted in a shared folder cannot steer a write, on
// every platform alike.
//
// The content is replaced so that a crash leaves either the old or the new
// content: the text goes to a temporary file in the same folder, is flushed
// to the disk and renamed over the name. With AsBefore an existing regular
// file keeps its permission bits and, where this process may set them (as
// root), its owner and group. Returns the reason of a failure, after which
// the name is untouched and no temporary file remains.
std::error_code ReplaceFileContents(const std::filesystem::path& file, std::string_view text,
                                    FileAccess access = FileAccess::AsBefore);

// Creates the folder and the missing folders above it, open to the owner only
// (they hold the user's settings). An existing folder is left as it is.
std::error_code CreateMissingFolders(const std::filesystem::path& folder);

} // namespace qvm

template <>
struct std::is_error_code_enum<qvm::FileRefusal> : std::true_type {};
