#pragma once

#include <string>

namespace qvm {

// Opens address in the user's default browser with xdg-open, without a shell
// and without waiting for it; a failure is not reported.
void OpenInBrowser(const std::string& address);

} // namespace qvm
