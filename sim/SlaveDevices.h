#pragma once

#include "ReadingDrift.h"
#include "RegisterBank.h"
#include "RegisterFile.h"
#include "RegisterMap.h"
#include "SimOptions.h"

#include <map>
#include <vector>

namespace qvm::sim {

// One simulated device on the line.
struct SimDevice {
    RegisterBank registers;
    ReadingDrift drift;
};

// The devices the simulator answers for, one per slave address, each with
// its own registers: factory values, the version text, then the registers
// file on top.
class SlaveDevices {
public:
    // Throws UsageError for a file setting outside the served map.
    SlaveDevices(const SimOptions& options, const std::vector<RegisterSetting>& settings);

    bool Has(int slave) const { return devices_.contains(slave); }
    int First() const { return first_; }
    const RegisterMap& Map() const { return map_; }
    SimDevice& At(int slave) { return devices_.at(slave); }

private:
    SlaveDevices(const SimOptions& options, const std::vector<RegisterSetting>& settings,
                 const std::vector<std::uint16_t>& version);

    RegisterMap map_;
    int first_;
    std::map<int, SimDevice> devices_;
};

} // namespace qvm::sim
