#include "ModbusContext.h"

#include <cerrno>
#include <stdexcept>
#include <string>

namespace qvm::sim {
namespace {

// Longest silence inside one request frame before it counts as cut short;
// also the longest wait for a frame, which is only awaited once bytes are there.
constexpr std::uint32_t kFrameGapMicroseconds = 100'000;

} // namespace

ModbusContext NewSlaveContext(const LineSettings& line, int slave, int fd) {
    ModbusContext ctx(modbus_new_rtu("qvm-sim", line.baud, line.parity, line.dataBits, line.stopBits));
    if (!ctx || modbus_set_slave(ctx.get(), slave) != 0 || modbus_set_socket(ctx.get(), fd) != 0 ||
        modbus_set_byte_timeout(ctx.get(), 0, kFrameGapMicroseconds) != 0 ||
        modbus_set_indication_timeout(ctx.get(), 0, kFrameGapMicroseconds) != 0)
        throw std::runtime_error(std::string("cannot set up a libmodbus context: ") + modbus_strerror(errno));
    return ctx;
}

ModbusContext NewTcpContext(int fd) {
    ModbusContext ctx(modbus_new_tcp(nullptr, 0));
    if (!ctx || modbus_set_socket(ctx.get(), fd) != 0 ||
        modbus_set_byte_timeout(ctx.get(), 0, kFrameGapMicroseconds) != 0 ||
        modbus_set_indication_timeout(ctx.get(), 0, kFrameGapMicroseconds) != 0)
        throw std::runtime_error(std::string("cannot set up a libmodbus context: ") + modbus_strerror(errno));
    return ctx;
}

} // namespace qvm::sim
