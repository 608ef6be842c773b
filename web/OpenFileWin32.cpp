#include "OpenFile.h"

#include <windows.h>

namespace qvm::web {

OpenFile OpenFile::ForReading(const std::filesystem::path& path) {
    // FILE_FLAG_OPEN_REPARSE_POINT opens a symbolic link itself instead of
    // its target, so the checks below refuse it; a folder does not open
    // without FILE_FLAG_BACKUP_SEMANTICS.
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return {};
    BY_HANDLE_FILE_INFORMATION info{};
    LARGE_INTEGER size{};
    const bool regular = ::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle, &info) &&
                         (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
                         ::GetFileSizeEx(handle, &size);
    if (!regular) {
        ::CloseHandle(handle);
        return {};
    }
    return OpenFile(handle, static_cast<std::uint64_t>(size.QuadPart));
}

} // namespace qvm::web
