#pragma once

#include "DATA_QVM.h"
#include "DeviceRoster.h"
#include "GroupReads.h"
#include "LinkMonitor.h"

#include <cstdint>
#include <optional>

namespace qvm::web {

// Whether a device of the roster answers at `now`: never while the worker
// marks it absent; else by its own last answer once the worker keeps one,
// and before that (a worker that keeps only the link's) by the link's last
// answer, which is then the device's whose version was read.
bool DeviceAnswers(std::uint8_t slave, const DevicePresence& presence, const LinkState& link,
                   LinkState::TimePoint now);

// A live reading of the image, in tenths, while it is valid: the device
// answers, its group was read in the latest poll, and it holds no "no
// reading" mark.
std::optional<std::int32_t> ValidReading(const DATA_QVM& image, const GroupReads& reads, bool answers,
                                         std::int32_t DATA_QVM::*field, GroupReads::TimePoint now);

} // namespace qvm::web
