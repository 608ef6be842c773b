/*
 * Windows rules for the settings folder. The executable's folder takes the file only when it lies
 * outside every Program Files folder and a test file can actually be created there. Otherwise the
 * user folder comes from APPDATA, provided it is absolute. Program Files is compared
 * case-insensitively after canonicalising both paths.
 */
#include "SettingsPath.h"

#include <windows.h>

#include <cstdlib>
#include <cwctype>
#include <string>

namespace qvm {
namespace {

namespace fs = std::filesystem;

constexpr const wchar_t* kProgramFolder = L"QVM Configurator";

std::wstring Lower(std::wstring text) {
    for (auto& c : text)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return text;
}

// Under one of the Program Files folders, compared as Windows does: in any case.
bool UnderProgramFiles(const fs::path& folder) {
    std::error_code error;
    // A backslash is appended to both sides so that a sibling such as "C:\Program Files2" does not
    // count as lying under "C:\Program Files".
    const std::wstring place = Lower(fs::weakly_canonical(folder, error).wstring()) + L"\\";
    for (const wchar_t* variable : {L"ProgramFiles", L"ProgramFiles(x86)", L"ProgramW6432"}) {
        const wchar_t* value = _wgetenv(variable);
        // An unset or empty variable names no folder and is skipped.
        if (value == nullptr || *value == L'\0')
            continue;
        const std::wstring programFiles = Lower(fs::weakly_canonical(value, error).wstring()) + L"\\";
        if (place.starts_with(programFiles))
            return true;
    }
    return false;
}

// Windows' access rights are not told by the file attributes; trying is.
bool Writable(const fs::path& folder) {
    const fs::path probe = folder / (L".qvm-write-test-" + std::to_wstring(GetCurrentProcessId()));
    // CREATE_NEW fails if the probe already exists, and the process id in its name keeps separate
    // runs apart. Delete-on-close removes the probe once the handle below is closed.
    const HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

} // namespace

SettingsEnvironment SettingsEnvironment::Current() {
    const wchar_t* appData = _wgetenv(L"APPDATA");
    // An unset APPDATA gives an empty path, which UserSettingsFolder rejects because it is not
    // absolute.
    return {appData != nullptr ? fs::path(appData) : fs::path()};
}

std::optional<fs::path> UserSettingsFolder(const SettingsEnvironment& environment) {
    if (!environment.appData.is_absolute())
        return std::nullopt;
    return environment.appData / kProgramFolder;
}

bool ExecutableFolderTakesSettings(const fs::path& folder) { return !UnderProgramFiles(folder) && Writable(folder); }

} // namespace qvm
