#include "BrowserLauncher.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdint>

namespace qvm {
namespace {

// ShellExecute's answers of 32 and below, in words.
std::string ShellFailure(std::intptr_t code) {
    switch (code) {
    case 0:
    case SE_ERR_OOM:
        return "the system is out of memory";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return "the browser's program was not found";
    case SE_ERR_ACCESSDENIED:
        return "access to the browser's program is denied";
    case SE_ERR_NOASSOC:
    case SE_ERR_ASSOCINCOMPLETE:
        return "no browser is set as the default for web addresses";
    default:
        return "the shell's error " + std::to_string(code);
    }
}

} // namespace

// The shell starts the browser without handing it this program's handles;
// the sockets are not inheritable either way.
void OpenInBrowser(const std::string& address, const BrowserLog& log) {
    const auto answer = reinterpret_cast<std::intptr_t>(
        ShellExecuteA(nullptr, nullptr, address.c_str(), nullptr, nullptr, SW_SHOWDEFAULT));
    if (answer <= 32)
        log(BrowserFailure(ShellFailure(answer), address));
}

} // namespace qvm
