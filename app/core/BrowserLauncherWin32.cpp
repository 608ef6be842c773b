#include "BrowserLauncher.h"

#include <windows.h>

#include <shellapi.h>

namespace qvm {

void OpenInBrowser(const std::string& address) {
    ShellExecuteA(nullptr, nullptr, address.c_str(), nullptr, nullptr, SW_SHOWDEFAULT);
}

} // namespace qvm
