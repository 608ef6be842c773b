#include "RequestServer.h"

#include "ModbusContext.h"
#include "ModbusProtocol.h"
#include "Report.h"
#include "TerminalLine.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <system_error>

namespace qvm::sim {
namespace {

constexpr std::uint8_t kStrayByte = 0x00;
constexpr int kReplyWriteTimeoutMs = 1000;

bool IsExceptionReply(const std::vector<std::uint8_t>& reply) {
    return reply.size() >= 3 && (reply[1] & kExceptionBit) != 0;
}

} // namespace

RequestServer::RequestServer(SimOptions& options, SlaveDevices& devices, int terminalFd, const SignalWatch& signals)
    : line_(options.line), steady_(options.steady), strictLine_(options.strictLine), faults_(options.faults), devices_(devices), terminalFd_(terminalFd),
      signals_(signals), replies_(MakePipe()), start_(std::chrono::steady_clock::now()) {}

void RequestServer::ServeOne() {
    std::array<std::uint8_t, MODBUS_RTU_MAX_ADU_LENGTH> frame{};
    ModbusContext ctx = NewSlaveContext(line_, devices_.First(), terminalFd_);
    int length = modbus_receive(ctx.get(), frame.data());
    const int slave = frame[0];
    if (strictLine_) {
        // Read off the terminal either way; on a mismatched line the device
        // would have heard only noise.
        const TerminalLine terminal = ReadTerminalLine(terminalFd_);
        if (!Matches(terminal, line_)) {
            Report("silent " + Describe(terminal));
            return;
        }
    }
    if (length == 0 && devices_.Has(slave)) {
        // libmodbus filters on one slave address: it consumed this frame for
        // another of ours unchecked. It checks it again as that slave's.
        const Pipe refeed = MakePipe();
        if (::write(refeed.write.Get(), frame.data(), frame.size()) != static_cast<ssize_t>(frame.size()))
            throw std::system_error(errno, std::generic_category(), "handing a frame back to libmodbus");
        ctx = NewSlaveContext(line_, slave, refeed.read.Get());
        length = modbus_receive(ctx.get(), frame.data());
    }
    if (length < 0) {
        Report("bad-frame slave=" + std::to_string(slave) + " error=" + modbus_strerror(errno));
    } else if (length == 0 || !devices_.Has(slave)) {
        Report("ignored slave=" + std::to_string(slave));
    } else {
        Answer(ctx.get(), frame.data(), length);
    }
}

void RequestServer::Answer(modbus_t* ctx, const std::uint8_t* frame, int length) {
    const Request request = ReadRequest(frame);
    std::string line = Describe(request);
    if (faults_.Silent()) {
        Report(line + " fault=silent");
        return;
    }
    SimDevice& device = devices_.At(request.slave);
    if (!steady_)
        device.drift.Apply(device.registers, std::chrono::steady_clock::now() - start_);

    std::string tags;
    const int exception = ExceptionFor(request, tags);
    const bool stuck = request.write && exception == 0 && faults_.StuckAt(request.reg);
    const std::uint16_t before = stuck ? device.registers.Get(RegisterKind::Holding, request.reg) : 0;
    std::vector<std::uint8_t> reply = BuildReply(ctx, frame, length, exception, device.registers);
    if (IsExceptionReply(reply)) {
        line += " exception=" + std::to_string(reply[2]);
    } else if (stuck) {
        device.registers.Set(RegisterKind::Holding, request.reg, before);
        tags += " fault=stuck";
    } else if (request.write) {
        device.registers.AfterWrite(request.reg);
    }
    Spoil(reply, tags);
    Report(line + tags);

    if (faults_.Delay().count() > 0 && signals_.StopWithin(faults_.Delay()))
        return;
    Send(reply);
}

int RequestServer::ExceptionFor(const Request& request, std::string& tags) const {
    if (!request.known)
        return MODBUS_EXCEPTION_ILLEGAL_FUNCTION;
    // Other counts are refused by libmodbus itself (illegal data value).
    if (request.count < 1 || request.count > MODBUS_MAX_READ_REGISTERS)
        return 0;
    if (faults_.ExceptionFor(request.reg, request.count)) {
        tags += " fault=exception";
        return MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
    }
    const RegisterMap& map = devices_.Map();
    const bool served =
        map.Serves(request.kind, request.reg, request.count) && (!request.write || map.Writable(request.reg));
    return served ? 0 : MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
}

std::vector<std::uint8_t> RequestServer::BuildReply(modbus_t* ctx, const std::uint8_t* frame, int length, int exception,
                                                    RegisterBank& registers) {
    // libmodbus writes the reply into a pipe, so the faults can be applied
    // to it before it reaches the terminal.
    modbus_set_socket(ctx, replies_.write.Get());
    const int rc = exception != 0 ? modbus_reply_exception(ctx, frame, static_cast<unsigned>(exception))
                                  : modbus_reply(ctx, frame, length, registers.Mapping());
    std::vector<std::uint8_t> reply = ReadAvailable(replies_.read.Get());
    if (rc < 0 || reply.empty())
        throw std::runtime_error(std::string("libmodbus built no reply: ") + modbus_strerror(errno));
    return reply;
}

void RequestServer::Spoil(std::vector<std::uint8_t>& reply, std::string& tags) {
    if (faults_.NextReplyCorrupt()) {
        reply[reply.size() - 2] ^= 0xFF;
        reply[reply.size() - 1] ^= 0xFF;
        tags += " fault=crc";
    }
    if (faults_.Delay().count() > 0)
        tags += " fault=delay";
    if (faults_.Stray()) {
        reply.push_back(kStrayByte);
        tags += " fault=stray";
    }
}

void RequestServer::Send(const std::vector<std::uint8_t>& reply) const {
    std::size_t sent = 0;
    while (sent < reply.size()) {
        const ssize_t n = ::write(terminalFd_, reply.data() + sent, reply.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        pollfd writable{terminalFd_, POLLOUT, 0};
        if (n < 0 && errno == EAGAIN && poll(&writable, 1, kReplyWriteTimeoutMs) > 0)
            continue;
        // Nobody reads the port and its buffer is full: the reply is lost,
        // as on a line without a listener.
        std::cerr << "qvm-sim: reply dropped: " << std::strerror(errno) << '\n';
        return;
    }
}

} // namespace qvm::sim
