#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qvm::soak {

// One "/setdata.cgi" body and the register write the program makes of it.
struct SettingWrite {
    std::string body;
    int reg;
    std::uint16_t value;
};

// A few settings in turn, each with a value that changes at every turn.
class SettingRotation {
public:
    SettingWrite Next();

private:
    std::size_t count_ = 0;
};

} // namespace qvm::soak
