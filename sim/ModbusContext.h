#pragma once

#include "SimOptions.h"

#include <modbus.h>

#include <memory>

namespace qvm::sim {

struct ModbusFree {
    void operator()(modbus_t* ctx) const { modbus_free(ctx); }
};
using ModbusContext = std::unique_ptr<modbus_t, ModbusFree>;

// A fresh libmodbus RTU context that answers as `slave` on the open
// descriptor `fd`. It is never connected, so libmodbus neither opens nor
// configures a device; one context per frame means no state carries over
// between requests (libmodbus would otherwise drop the frame that follows one
// addressed to another slave, taking it for that slave's reply).
ModbusContext NewSlaveContext(const LineSettings& line, int slave, int fd);

// A fresh libmodbus TCP context on the accepted connection `fd`, which
// answers every unit id (the server decides who answers), one per request
// as for RTU.
ModbusContext NewTcpContext(int fd);

} // namespace qvm::sim
