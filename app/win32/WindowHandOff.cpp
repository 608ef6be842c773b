#include "WindowHandOff.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <system_error>

namespace qvm {
namespace {

// The command line after the program's name, blank first. Windows reads the
// name up to its closing quote, or else up to the first blank, with no
// escapes, so the arguments pass on exactly as they were typed.
const wchar_t* ArgumentsAfterProgram(const wchar_t* commandLine) {
    const wchar_t* p = commandLine;
    if (*p == L'"') {
        ++p;
        while (*p != L'\0' && *p != L'"')
            ++p;
        if (*p == L'"')
            ++p;
        return p;
    }
    while (*p != L'\0' && *p != L' ' && *p != L'\t')
        ++p;
    return p;
}

} // namespace

int HandOffToWindow(const std::filesystem::path& windowProgram) {
    std::wstring commandLine = L"\"" + windowProgram.wstring() + L"\"" + ArgumentsAfterProgram(GetCommandLineW());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(windowProgram.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        const std::string reason = std::system_category().message(static_cast<int>(GetLastError()));
        std::fprintf(stderr, "qvm-configurator: cannot start %s: %s\n", windowProgram.string().c_str(),
                     reason.c_str());
        return 2;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}

} // namespace qvm
