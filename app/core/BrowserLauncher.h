#pragma once

#include <functional>
#include <string>
#include <utility>

namespace qvm {

// Takes a line for the program's log, on the thread that opens the browser.
using BrowserLog = std::function<void(const std::string&)>;

// Opens address in the user's default browser (xdg-open on Linux, the shell's
// default action on Windows), without a command shell; the browser gets none
// of the program's descriptors or handles. It waits for the launcher only
// briefly (a browser may run on as its child): a launch that cannot start,
// or that ends in failure within that time, is logged with its cause and the
// address to open by hand.
void OpenInBrowser(const std::string& address, const BrowserLog& log);

// OpenInBrowser with its log, in the form the operator's controls take.
inline std::function<void(const std::string&)> BrowserOpener(BrowserLog log) {
    return [log = std::move(log)](const std::string& address) { OpenInBrowser(address, log); };
}

// The line for a browser that could not be opened.
inline std::string BrowserFailure(const std::string& cause, const std::string& address) {
    return "The browser could not be opened: " + cause + ". Open " + address + " by hand.";
}

} // namespace qvm
