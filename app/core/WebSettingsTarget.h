#pragma once

#include "SettingsTarget.h"

#include <memory>
#include <string>

namespace qvm {

// The settings of the device behind a running configurator, through its
// web documents at url ("http://HOST:PORT"); password opens its session
// when it listens on a network. Throws TargetUnreachable when it cannot be
// reached or refuses the password. A write is followed through the
// configurator's write states and is done only once it reports it confirmed.
std::unique_ptr<SettingsTarget> OpenWebSettingsTarget(const std::string& url, const std::string& password);

} // namespace qvm
