#pragma once

#include "SettingsTarget.h"
#include "WebAddress.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace qvm {

struct WebCommandTime {
    std::chrono::milliseconds command = kWebCommandTime;
    std::chrono::milliseconds perWrite = kWebWriteTime;
};

// The settings of the device behind a running configurator, through its
// web documents at url ("http://HOST:PORT"); password opens its session
// when it listens on a network. slave names one of the devices it polls;
// without it, the one it shows. Throws TargetUnreachable when it cannot be
// reached, refuses the password, does not poll the device named or runs out
// of time. A write is followed through the configurator's write states and
// is done only once it reports it confirmed.
std::unique_ptr<SettingsTarget> OpenWebSettingsTarget(const std::string& url, const std::string& password,
                                                      WebCommandTime time = {}, std::optional<int> slave = {});

} // namespace qvm
