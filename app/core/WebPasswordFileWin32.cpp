/*
 * Keeps the web password file on Windows. The path goes under LOCALAPPDATA, else APPDATA, else the
 * settings folder. Reading opens the name itself rather than a link's target, and refuses reparse
 * points, folders, non-disk handles and files over kMaxBytes. Creating writes a draft whose access
 * list grants only the process's user, built as SDDL from the token's user SID, flushes it and
 * moves it to the name without replacing. Failures throw std::runtime_error through Fail, naming
 * the file, the system's message and a fix.
 */
#include "WebPasswordFile.h"

#include "FileContents.h"

#include <windows.h>

#include <sddl.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <type_traits>
#include <vector>

namespace qvm {
namespace {

namespace fs = std::filesystem;

// A password and its line end; a longer file is not one the program wrote.
constexpr DWORD kMaxBytes = 256;

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

// CreateFileW reports failure with INVALID_HANDLE_VALUE, not null; mapping it to null lets callers
// test "!handle" and keeps the closer from closing it.
Handle Owned(HANDLE handle) { return Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle); }

// Frees the strings and descriptors that the SDDL conversion functions allocate, which the system
// requires to be released with LocalFree.
struct LocalFreer {
    void operator()(void* memory) const { LocalFree(memory); }
};

std::string Quoted(const fs::path& file) { return "\"" + file.string() + "\""; }

[[noreturn]] void Fail(const fs::path& file, const std::string& cause, const std::string& fix) {
    throw std::runtime_error("Cannot use the web password file " + Quoted(file) + ": " + cause + ". " + fix);
}

std::string Reason(DWORD error) { return std::system_category().message(static_cast<int>(error)); }

// An access list that lets this process's user alone at the file, not
// inherited from the folder: "D:P(A;;FA;;;<the user's SID>)".
std::wstring OwnerOnlyDescriptor(const fs::path& file) {
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken))
        Fail(file, Reason(GetLastError()), "The user of this program could not be told.");
    const Handle token(rawToken);
    DWORD size = 0;
    // This first call only asks for the buffer size and is expected to fail; a size of 0 means
    // even that failed.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, user.data(), size, &size))
        Fail(file, Reason(GetLastError()), "The user of this program could not be told.");
    wchar_t* sidText = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid, &sidText))
        Fail(file, Reason(GetLastError()), "The user of this program could not be told.");
    // The SID text is copied into the returned string before this owner frees it.
    const std::unique_ptr<wchar_t, LocalFreer> sid(sidText);
    return L"D:P(A;;FA;;;" + std::wstring(sid.get()) + L")";
}

} // namespace

// For example "C:\Data\qvm.ini" with LOCALAPPDATA set gives "%LOCALAPPDATA%\QVM
// Configurator\qvm.web-password".
fs::path WebPasswordFilePath(const fs::path& settingsFile) {
    fs::path name = settingsFile.filename();
    name.replace_extension(".web-password");
    for (const wchar_t* variable : {L"LOCALAPPDATA", L"APPDATA"})
        if (const wchar_t* folder = _wgetenv(variable); folder != nullptr && *folder != L'\0')
            return fs::path(folder) / L"QVM Configurator" / name;
    // Reached only when both variables are unset or empty.
    return settingsFile.parent_path() / name;
}

std::optional<std::string> ReadPrivateFile(const fs::path& file) {
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, not what it names.
    const Handle handle = Owned(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle) {
        const DWORD error = GetLastError();
        // A missing folder counts as no file, as does a missing file.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return std::nullopt;
        Fail(file, Reason(error), "Make the file readable to this user, or delete it.");
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle.get(), &information))
        Fail(file, Reason(GetLastError()), "Delete the file to have the program make a new one.");
    // FILE_TYPE_DISK rules out pipes and character devices that a name may open.
    if ((information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
        GetFileType(handle.get()) != FILE_TYPE_DISK)
        Fail(file, "it is a link or not a regular file", "Remove it; the program then makes a file of its own.");
    // The size comes from the open handle, so nothing over kMaxBytes is ever read and the buffer
    // fits exactly.
    if (information.nFileSizeHigh != 0 || information.nFileSizeLow > kMaxBytes)
        Fail(file, "it holds more than a password", "Delete it to have the program make a new one.");
    std::string text(information.nFileSizeLow, '\0');
    DWORD got = 0;
    if (!text.empty() && !ReadFile(handle.get(), text.data(), static_cast<DWORD>(text.size()), &got, nullptr))
        Fail(file, Reason(GetLastError()), "Delete the file to have the program make a new one.");
    // Trimming to the bytes read covers a read that returned fewer than the size.
    text.resize(got);
    return text;
}

// Written whole to a new file beside it, then moved to the name, which a
// move without MOVEFILE_REPLACE_EXISTING never replaces.
bool CreatePrivateFile(const fs::path& file, std::string_view text) {
    if (const auto error = CreateMissingFolders(file.parent_path()))
        Fail(file, "its folder cannot be made: " + error.message(), "Check the folder's permissions.");
    const std::wstring descriptorText = OwnerOnlyDescriptor(file);
    PSECURITY_DESCRIPTOR rawDescriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptorText.c_str(), SDDL_REVISION_1,
                                                              &rawDescriptor, nullptr))
        Fail(file, Reason(GetLastError()), "The file's access list could not be made.");
    const std::unique_ptr<void, LocalFreer> descriptor(rawDescriptor);
    // FALSE: the handle is not inherited by child processes.
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};

    fs::path draft = file;
    draft += L".new";
    DeleteFileW(draft.c_str()); // the rest of a start that did not finish
    // CREATE_NEW fails if a draft appeared again after the delete, and share mode 0 keeps others
    // from opening the draft while it is written.
    Handle handle = Owned(
        CreateFileW(draft.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle)
        Fail(file, Reason(GetLastError()), "Check the folder's permissions.");
    DWORD written = 0;
    // A short write counts as a failure, as does a failed flush.
    const bool whole = WriteFile(handle.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                       written == text.size() && FlushFileBuffers(handle.get());
    // The error is taken before the handle is closed, since closing can change it.
    const DWORD writeError = GetLastError();
    // The handle must be closed before the draft is moved or deleted, as share mode 0 would block
    // both.
    handle.reset();
    if (!whole) {
        DeleteFileW(draft.c_str());
        Fail(file, Reason(writeError), "Check the free space and permissions of the folder.");
    }
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name exists;
    // MOVEFILE_WRITE_THROUGH returns only once the move is on disk.
    if (MoveFileExW(draft.c_str(), file.c_str(), MOVEFILE_WRITE_THROUGH))
        return true;
    const DWORD moveError = GetLastError();
    DeleteFileW(draft.c_str());
    // Both codes mean another start made the file; the draft is already gone and that file stays.
    if (moveError == ERROR_ALREADY_EXISTS || moveError == ERROR_FILE_EXISTS)
        return false;
    Fail(file, Reason(moveError), "Check the folder's permissions.");
}

} // namespace qvm
