/*
 * Serves one Modbus request at a time, from the pseudo-terminal or from a Modbus TCP connection,
 * and reports each with one line. ServeOne and ServeTcp read a frame through a short-lived
 * libmodbus context and decide whether any device answers. A served frame goes to Answer, which
 * picks an exception, lets libmodbus build the reply into the replies_ pipe, applies the faults
 * and sends it. replyFd_ is the shared destination: the terminal, except while ServeTcp serves a
 * connection. heardAt_ is set on arrival, so every Note for that request carries the same time.
 */
#include "RequestServer.h"

#include "ModbusContext.h"
#include "ModbusProtocol.h"
#include "Report.h"
#include "TerminalLine.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace qvm::sim {
namespace {

constexpr std::uint8_t kStrayByte = 0x00;
// How long Send waits each time the descriptor reports it cannot take more bytes, before giving
// the reply up.
constexpr int kReplyWriteTimeoutMs = 1000;
// An echoing adapter's request ends when the master has been quiet this long.
constexpr int kRequestGapMs = 2;

// What the master sent in one go: every byte until it has been quiet for
// kRequestGapMs, at most one frame's worth.
std::vector<std::uint8_t> ReadRequestBytes(int fd) {
    // Whatever is waiting starts the request, and each further chunk must arrive within
    // kRequestGapMs, so a request split over several reads is joined. The size check comes before
    // each read, so it stops further reads rather than trimming one.
    std::vector<std::uint8_t> bytes = ReadAvailable(fd);
    pollfd more{fd, POLLIN, 0};
    while (bytes.size() < MODBUS_RTU_MAX_ADU_LENGTH && poll(&more, 1, kRequestGapMs) > 0) {
        const std::vector<std::uint8_t> next = ReadAvailable(fd);
        // An empty read ends the request, so a descriptor that keeps polling ready without data
        // cannot keep the loop going.
        if (next.empty())
            break;
        bytes.insert(bytes.end(), next.begin(), next.end());
    }
    return bytes;
}

// "12.345678": seconds from `start` to `at`, to the microsecond.
std::string Seconds(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point at) {
    // Whole seconds and the microsecond remainder are printed apart, with no floating point:
    // 12345678 us gives 12 and 345678, printed as "12.345678".
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(at - start).count();
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(us / 1'000'000),
                  static_cast<long long>(us % 1'000'000));
    return text;
}

bool IsExceptionReply(const std::vector<std::uint8_t>& reply) {
    // Byte 1 is where an RTU reply carries the function code, marked with the exception bit in an
    // exception reply; byte 2 is then the code Answer reports, hence the three-byte minimum.
    return reply.size() >= 3 && (reply[1] & kExceptionBit) != 0;
}

} // namespace

// faults_ and devices_ are references, so options and devices must outlive the server. start_ is
// the zero point for drift and for every at= time.
RequestServer::RequestServer(SimOptions& options, SlaveDevices& devices, int terminalFd, const SignalWatch& signals)
    : line_(options.line), steady_(options.steady), strictLine_(options.strictLine), faults_(options.faults),
      silentSlave_(options.silentSlave), devices_(devices), terminalFd_(terminalFd), replyFd_(terminalFd),
      signals_(signals), replies_(MakePipe()), start_(std::chrono::steady_clock::now()), echo_(options.echo),
      timestamps_(options.timestamps) {}

// Without --silent-slave SIGUSR1 does nothing, so silenced_ can only become true when silentSlave_
// holds a value, which Answer relies on when it reads *silentSlave_.
void RequestServer::ToggleSilence() {
    if (!silentSlave_)
        return;
    silenced_ = !silenced_;
    Report((silenced_ ? "silenced slave=" : "answering slave=") + std::to_string(*silentSlave_));
}

void RequestServer::Note(const std::string& line) const {
    Report(timestamps_ ? line + " at=" + Seconds(start_, heardAt_) : line);
}

void RequestServer::ServeOne() {
    heardAt_ = std::chrono::steady_clock::now();
    std::array<std::uint8_t, MODBUS_RTU_MAX_ADU_LENGTH> frame{};
    // An echoing adapter hands the request back whoever it is for; libmodbus
    // then reads it from a pipe instead of the terminal.
    std::optional<Pipe> heard;
    // With --echo the bytes are read here and written back to the terminal before libmodbus sees
    // them. The copy in the pipe stands in for the terminal, so modbus_receive parses exactly what
    // was echoed.
    if (echo_) {
        const std::vector<std::uint8_t> request = ReadRequestBytes(terminalFd_);
        if (request.empty())
            return;
        Send(request);
        heard = MakePipe();
        if (::write(heard->write.Get(), request.data(), request.size()) != static_cast<ssize_t>(request.size()))
            throw std::system_error(errno, std::generic_category(), "handing a request to libmodbus");
    }
    ModbusContext ctx = NewSlaveContext(line_, devices_.First(), heard ? heard->read.Get() : terminalFd_);
    int length = modbus_receive(ctx.get(), frame.data());
    // The buffer starts zeroed, so a failed receive that stored nothing reports slave 0.
    const int slave = frame[0];
    if (strictLine_) {
        // Read off the terminal either way; on a mismatched line the device
        // would have heard only noise.
        const TerminalLine terminal = ReadTerminalLine(terminalFd_);
        if (!Matches(terminal, line_)) {
            Note("silent " + Describe(terminal));
            return;
        }
    }
    // Example: with --slaves 1,5 the context filters on 1, so a frame for 5 returns 0 with its CRC
    // unchecked. A second context for 5 then yields its real length or -1. The whole buffer is
    // written, since a length of 0 gives no frame size.
    if (length == 0 && devices_.Has(slave)) {
        // libmodbus filters on one slave address: it consumed this frame for
        // another of ours unchecked. It checks it again as that slave's.
        const Pipe refeed = MakePipe();
        if (::write(refeed.write.Get(), frame.data(), frame.size()) != static_cast<ssize_t>(frame.size()))
            throw std::system_error(errno, std::generic_category(), "handing a frame back to libmodbus");
        ctx = NewSlaveContext(line_, slave, refeed.read.Get());
        length = modbus_receive(ctx.get(), frame.data());
    }
    // -1 after either pass is a refused frame. A 0 after both passes, or an address no device has,
    // is someone else's frame, which a device would ignore.
    if (length < 0) {
        Note("bad-frame slave=" + std::to_string(slave) + " error=" + modbus_strerror(errno));
    } else if (length == 0 || !devices_.Has(slave)) {
        Note("ignored slave=" + std::to_string(slave));
    } else {
        Answer(ctx.get(), frame.data(), length, 0);
    }
}

bool RequestServer::ServeTcp(int connectionFd) {
    heardAt_ = std::chrono::steady_clock::now();
    std::array<std::uint8_t, MODBUS_TCP_MAX_ADU_LENGTH> frame{};
    ModbusContext ctx = NewTcpContext(connectionFd);
    const int length = modbus_receive(ctx.get(), frame.data());
    // ECONNRESET ends the connection without a report; any other failure is reported, and both
    // return false.
    if (length <= 0) {
        if (errno != ECONNRESET)
            Note(std::string("bad-frame error=") + modbus_strerror(errno));
        return false;
    }
    replyFd_ = connectionFd;
    // libmodbus gives Modbus TCP a header length of 7, so the unit id is byte 6 and the function
    // code is byte 7. This is the layout that ReadRequest and Answer expect at unitOffset.
    const int unitOffset = modbus_get_header_length(ctx.get()) - 1;
    const int slave = frame[static_cast<std::size_t>(unitOffset)];
    if (devices_.Has(slave)) {
        Answer(ctx.get(), frame.data(), length, unitOffset);
    } else {
        Note(Describe(ReadRequest(frame.data() + unitOffset)) +
             " exception=" + std::to_string(MODBUS_EXCEPTION_GATEWAY_TARGET));
        Send(ExceptionReply(ctx.get(), frame.data(), MODBUS_EXCEPTION_GATEWAY_TARGET));
    }
    replyFd_ = terminalFd_;
    return true;
}

// Order matters. Silence is decided before drift or any register change. The protected value is
// saved before libmodbus applies the write and restored after. The line is reported before the
// delay.
void RequestServer::Answer(modbus_t* ctx, const std::uint8_t* frame, int length, int unitOffset) {
    const Request request = ReadRequest(frame + unitOffset);
    std::string line = Describe(request);
    if (faults_.Silent() || (silenced_ && request.slave == *silentSlave_)) {
        Note(line + " fault=silent");
        return;
    }
    SimDevice& device = devices_.At(request.slave);
    if (!steady_)
        device.drift.Apply(device.registers, std::chrono::steady_clock::now() - start_);

    std::string tags;
    const int exception = ExceptionFor(request, tags);
    // A device with a write-protected register answers the write and keeps
    // what it held.
    const bool ignored = exception == 0 && request.write && faults_.IgnoresWrite(request.reg);
    // Example: with ignore-writes covering 1004, which holds 3, libmodbus answers a write of 5 and
    // stores it. The saved 3 is then put back, and AfterWrite is skipped.
    const std::uint16_t held = ignored ? device.registers.Get(RegisterKind::Holding, request.reg) : 0;
    std::vector<std::uint8_t> reply = BuildReply(ctx, frame, length, exception, device.registers);
    // This also catches exceptions libmodbus chose itself, such as illegal data value for a bad
    // count, so the line names the code actually sent.
    if (IsExceptionReply(reply)) {
        line += " exception=" + std::to_string(reply[2]);
    } else if (ignored) {
        device.registers.Set(RegisterKind::Holding, request.reg, held);
        tags += " fault=ignore-writes";
    } else if (request.write) {
        device.registers.AfterWrite(request.reg);
    }
    Spoil(reply, unitOffset == 0, tags);
    Note(line + tags);

    // SIGTERM or SIGINT during the delay drops the reply; the signal stays pending for the serving
    // loop.
    if (faults_.Delay().count() > 0 && signals_.StopWithin(faults_.Delay()))
        return;
    Send(reply);
    if (timestamps_)
        Report("replied at=" + Seconds(start_, std::chrono::steady_clock::now()));
}

int RequestServer::ExceptionFor(const Request& request, std::string& tags) const {
    // Unknown functions come first, as their register fields carry nothing. A 0 means either
    // served or left to libmodbus.
    if (!request.known)
        return MODBUS_EXCEPTION_ILLEGAL_FUNCTION;
    // Other counts are refused by libmodbus itself (illegal data value).
    if (request.count < 1 || request.count > MODBUS_MAX_READ_REGISTERS)
        return 0;
    // A fault exception wins over the register map, so registers the map serves can still raise
    // it.
    if (const int code = faults_.ExceptionFor(request.reg, request.count)) {
        tags += " fault=exception";
        return code;
    }
    const RegisterMap& map = devices_.Map();
    // A write must pass both checks, so a register that reads fine can still refuse a write with
    // exception 2.
    const bool served =
        map.Serves(request.kind, request.reg, request.count) && (!request.write || map.Writable(request.reg));
    return served ? 0 : MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
}

std::vector<std::uint8_t> RequestServer::BuildReply(modbus_t* ctx, const std::uint8_t* frame, int length, int exception,
                                                    RegisterBank& registers) {
    // libmodbus writes the reply into a pipe, so the faults can be applied
    // to it before it reaches the terminal.
    if (exception != 0)
        return ExceptionReply(ctx, frame, exception);
    // The socket is swapped only after modbus_receive, so modbus_reply writes into the pipe
    // instead of the terminal or connection.
    modbus_set_socket(ctx, replies_.write.Get());
    return ReplyFromPipe(modbus_reply(ctx, frame, length, registers.Mapping()));
}

std::vector<std::uint8_t> RequestServer::ExceptionReply(modbus_t* ctx, const std::uint8_t* frame, int exception) {
    modbus_set_socket(ctx, replies_.write.Get());
    return ReplyFromPipe(modbus_reply_exception(ctx, frame, static_cast<unsigned>(exception)));
}

std::vector<std::uint8_t> RequestServer::ReplyFromPipe(int rc) {
    // The pipe is drained before rc is checked, so a failed call leaves nothing for the next reply
    // to pick up.
    std::vector<std::uint8_t> reply = ReadAvailable(replies_.read.Get());
    if (rc < 0 || reply.empty())
        throw std::runtime_error(std::string("libmodbus built no reply: ") + modbus_strerror(errno));
    return reply;
}

void RequestServer::Spoil(std::vector<std::uint8_t>& reply, bool hasCrc, std::string& tags) {
    // With hasCrc false the && skips NextReplyCorrupt entirely. Flipping both CRC bytes always
    // changes the CRC: 0x12 0x34 becomes 0xED 0xCB.
    if (hasCrc && faults_.NextReplyCorrupt()) {
        reply[reply.size() - 2] ^= 0xFF;
        reply[reply.size() - 1] ^= 0xFF;
        tags += " fault=crc";
    }
    // Only tagged here; Answer does the waiting.
    if (faults_.Delay().count() > 0)
        tags += " fault=delay";
    if (faults_.Stray()) {
        reply.push_back(kStrayByte);
        tags += " fault=stray";
    }
}

// A short write continues where it stopped, EINTR retries at once, and EAGAIN waits up to
// kReplyWriteTimeoutMs for room, possibly again on each retry. The drop notice goes to standard
// error, so standard output keeps only report lines.
void RequestServer::Send(const std::vector<std::uint8_t>& reply) const {
    std::size_t sent = 0;
    while (sent < reply.size()) {
        const ssize_t n = ::write(replyFd_, reply.data() + sent, reply.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        pollfd writable{replyFd_, POLLOUT, 0};
        if (n < 0 && errno == EAGAIN && poll(&writable, 1, kReplyWriteTimeoutMs) > 0)
            continue;
        // Nobody reads the port and its buffer is full: the reply is lost,
        // as on a line without a listener.
        std::cerr << "qvm-sim: reply dropped: " << std::strerror(errno) << '\n';
        return;
    }
}

} // namespace qvm::sim
