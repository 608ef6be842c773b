#include "OpenFile.h"

#include <windows.h>

#include <optional>
#include <string>

namespace qvm::web {
namespace {

namespace fs = std::filesystem;

// Where the open file or folder really is, every link and junction
// resolved: "\\?\C:\...".
std::optional<fs::path> FinalPath(HANDLE handle) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            return std::nullopt;
        if (length < buffer.size()) {
            buffer.resize(length);
            return fs::path(buffer);
        }
        buffer.resize(length); // too small: length is the size needed
    }
}

std::optional<fs::path> FinalFolderPath(const fs::path& folder) {
    // No access to the content is needed; FILE_FLAG_BACKUP_SEMANTICS opens a
    // folder at all.
    const HANDLE handle = ::CreateFileW(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    auto path = FinalPath(handle);
    ::CloseHandle(handle);
    return path;
}

} // namespace

OpenFile OpenFile::ForReading(const fs::path& path, const fs::path& fence) {
    // FILE_FLAG_OPEN_REPARSE_POINT opens a symbolic link itself instead of
    // its target, so the checks below refuse it; a folder does not open
    // without FILE_FLAG_BACKUP_SEMANTICS. A link or junction to a folder on
    // the way is followed: the final path decides.
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return {};
    BY_HANDLE_FILE_INFORMATION info{};
    LARGE_INTEGER size{};
    bool servable = ::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle, &info) &&
                    (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
                    ::GetFileSizeEx(handle, &size);
    if (servable && !fence.empty()) {
        const auto folder = FinalFolderPath(fence);
        const auto final = FinalPath(handle);
        servable = folder && final && LiesBelow(*final, *folder);
    }
    if (!servable) {
        ::CloseHandle(handle);
        return {};
    }
    return OpenFile(handle, static_cast<std::uint64_t>(size.QuadPart));
}

} // namespace qvm::web
