#include "WebSettingsTarget.h"

namespace qvm {

// Every call throws TargetUnreachable naming the URL, so callers take their unreachable path.
std::unique_ptr<SettingsTarget> OpenWebSettingsTarget(const std::string& url, const std::string&) {
    throw TargetUnreachable(url + ": not reachable yet");
}

} // namespace qvm
