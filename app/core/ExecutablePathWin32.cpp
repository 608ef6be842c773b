#include "ExecutablePath.h"

#include <windows.h>

#include <string>
#include <system_error>

namespace qvm {

std::filesystem::path RunningExecutablePath() {
    // Paths may be longer than MAX_PATH; the call says so by filling the buffer.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "GetModuleFileNameW");
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

} // namespace qvm
