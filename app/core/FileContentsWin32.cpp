#include "FileContents.h"

#include <windows.h>

#include <atomic>
#include <string>

namespace qvm {
namespace {

namespace fs = std::filesystem;

// A missing file or folder reads as the portable "no such file", which the
// settings take as "use the defaults"; every other reason keeps Windows' text.
std::error_code Reason(DWORD error) {
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return std::make_error_code(std::errc::no_such_file_or_directory);
    return {static_cast<int>(error), std::system_category()};
}

std::error_code LastError() { return Reason(GetLastError()); }

class UniqueHandle {
public:
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { Close(); }

    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }
    bool Close() {
        const bool closed = !IsOpen() || CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE handle_;
};

std::error_code WriteAll(HANDLE file, std::string_view text) {
    while (!text.empty()) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 20));
        if (!WriteFile(file, text.data(), chunk, &written, nullptr))
            return LastError();
        text.remove_prefix(written);
    }
    return {};
}

// A new file beside the target, removed again unless it has replaced it.
class TemporaryFile {
public:
    explicit TemporaryFile(const fs::path& target) : file_(Create(target, path_, error_)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        file_.Close();
        if (!error_ && !renamed_)
            DeleteFileW(path_.c_str());
    }

    std::error_code OpenError() const { return error_; }
    UniqueHandle& File() { return file_; }

    std::error_code RenameTo(const fs::path& target) {
        if (!MoveFileExW(path_.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return LastError();
        renamed_ = true;
        return {};
    }

private:
    // Tries further names while another writer holds the one tried.
    static HANDLE Create(const fs::path& target, fs::path& path, std::error_code& error) {
        static std::atomic<unsigned> counter{0};
        const auto stem = "." + target.filename().string() + ".tmp-" + std::to_string(GetCurrentProcessId()) + "-";
        for (;;) {
            path = target.parent_path() / (stem + std::to_string(counter++));
            const HANDLE file =
                CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) {
                error = file != INVALID_HANDLE_VALUE ? std::error_code{} : LastError();
                return file;
            }
        }
    }

    fs::path path_;
    std::error_code error_;
    UniqueHandle file_;
    bool renamed_ = false;
};

// What the name holds now: nothing, a regular file or a link (which the
// rename replaces as it is), or something that is refused. The name itself
// is opened, not what a link there points to.
std::error_code CheckReplaceable(const fs::path& file) {
    UniqueHandle handle(CreateFileW(file.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle.IsOpen()) {
        const auto error = LastError();
        return error == std::errc::no_such_file_or_directory ? std::error_code{} : error;
    }
    // Devices (NUL, COM ports) and pipes.
    if (GetFileType(handle.Get()) != FILE_TYPE_DISK)
        return FileRefusal::NotRegular;
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle.Get(), &information))
        return LastError();
    const DWORD attributes = information.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return std::make_error_code(std::errc::is_a_directory);
    return {};
}

} // namespace

FileContents ReadFileContents(const fs::path& file, std::size_t maxBytes) {
    // Backup semantics, so that a folder opens and can be told apart.
    UniqueHandle handle(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.IsOpen())
        return {{}, LastError()};
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle.Get(), &information)) {
        // Devices (NUL, COM ports) and pipes have no file information.
        if (GetFileType(handle.Get()) != FILE_TYPE_DISK)
            return {{}, FileRefusal::NotRegular};
        return {{}, LastError()};
    }
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return {{}, std::make_error_code(std::errc::is_a_directory)};
    if (GetFileType(handle.Get()) != FILE_TYPE_DISK)
        return {{}, FileRefusal::NotRegular};
    FileContents contents;
    char buffer[4096];
    for (;;) {
        DWORD count = 0;
        if (!ReadFile(handle.Get(), buffer, sizeof buffer, &count, nullptr))
            return {{}, LastError()};
        if (count == 0)
            return contents;
        contents.Text.append(buffer, count);
        // Checked as it is read: the file may grow after the open.
        if (contents.Text.size() > maxBytes)
            return {{}, FileRefusal::TooLarge};
    }
}

// The folder's permissions decide who reads a file on Windows: access
// changes nothing there.
std::error_code ReplaceFileContents(const fs::path& file, std::string_view text, FileAccess) {
    if (const auto error = CheckReplaceable(file))
        return error;
    TemporaryFile temporary(file);
    if (const auto error = temporary.OpenError())
        return error;
    auto& handle = temporary.File();
    if (const auto error = WriteAll(handle.Get(), text))
        return error;
    if (!FlushFileBuffers(handle.Get()))
        return LastError();
    if (!handle.Close())
        return LastError();
    return temporary.RenameTo(file);
}

std::error_code CreateMissingFolders(const fs::path& folder) {
    if (folder.empty() || folder == folder.root_path())
        return {};
    if (const DWORD attributes = GetFileAttributesW(folder.c_str()); attributes != INVALID_FILE_ATTRIBUTES)
        return {};
    if (const DWORD error = GetLastError(); error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
        return Reason(error);
    if (const auto error = CreateMissingFolders(folder.parent_path()))
        return error;
    // Another process may have created it meanwhile, which is just as good.
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return LastError();
    return {};
}

} // namespace qvm
