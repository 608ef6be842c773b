#include "SettingRotation.h"

#include <array>
#include <string_view>

namespace qvm::soak {
namespace {

// Turn k writes first + (k * step) % span; step and span have no common
// factor, so a value comes back only after span turns.
struct RotatedSetting {
    std::string_view key;
    int reg; // as the program maps the key; display settings on page 0 while display_mode is 0
    int first;
    int span;
    int step;
};

// One write every 3 s brings a register back every 30 s: longer than a write
// waits in the program's queue (a poll of 16 reads timing out while the device
// is silent, 10 s unplugged), so the queue never merges two of these writes.
constexpr std::array<RotatedSetting, 10> kSettings{{
    {"offset", 2000, -50, 101, 7},
    {"relay1On", 103, 200, 100, 13},
    {"brlevel", 3001, 1, 8, 3},
    {"relay1Off", 102, 100, 100, 17},
    {"relay2On", 108, 300, 100, 19},
    {"relay2Off", 107, 0, 100, 23},
    {"uplimit", 2001, 400, 200, 29},
    {"lolimit", 2002, -200, 200, 31},
    {"offsetHu", 2200, -50, 101, 11},
    {"uplimitHu", 2201, 500, 500, 37},
}};

} // namespace

SettingWrite SettingRotation::Next() {
    const RotatedSetting& s = kSettings[count_ % kSettings.size()];
    const auto turn = static_cast<int>(count_ / kSettings.size());
    ++count_;
    const int value = s.first + turn % s.span * s.step % s.span;
    return {std::string(s.key) + ":" + std::to_string(value), s.reg, static_cast<std::uint16_t>(value)};
}

} // namespace qvm::soak
