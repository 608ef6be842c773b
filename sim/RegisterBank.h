#pragma once

#include "RegisterMap.h"

#include <modbus.h>

#include <cstdint>
#include <memory>

namespace qvm::sim {

// One device's register values, kept in the libmodbus mapping that
// modbus_reply reads from and writes into.
class RegisterBank {
public:
    explicit RegisterBank(const RegisterMap& map);

    std::uint16_t Get(RegisterKind kind, int reg) const;
    void Set(RegisterKind kind, int reg, std::uint16_t value);
    modbus_mapping_t* Mapping() { return mapping_.get(); }

    // What the device does besides storing a function 6 write: the USB port
    // settings written at 1004 and 1005 are reported at 1011 and 1013.
    void AfterWrite(int reg);

private:
    struct MappingFree {
        void operator()(modbus_mapping_t* m) const { modbus_mapping_free(m); }
    };
    std::uint16_t& Slot(RegisterKind kind, int reg) const;

    std::unique_ptr<modbus_mapping_t, MappingFree> mapping_;
};

} // namespace qvm::sim
