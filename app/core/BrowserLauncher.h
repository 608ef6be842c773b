#pragma once

#include <string>

namespace qvm {

// Opens address in the user's default browser (xdg-open on Linux, the shell's
// default action on Windows), without a command shell and without waiting
// for it; a failure is not reported.
void OpenInBrowser(const std::string& address);

} // namespace qvm
