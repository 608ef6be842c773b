#pragma once

#include "FaultPlan.h"
#include "Pipe.h"
#include "Request.h"
#include "SignalWatch.h"
#include "SimOptions.h"
#include "SlaveDevices.h"

#include <modbus.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvm::sim {

// Answers request frames on the terminal as the devices would: libmodbus
// checks and parses each frame and builds each reply; the server decides
// which devices answer, which registers exist, applies the faults and
// reports every frame with one line on standard output. It may also behave
// as an echoing adapter in front of the devices, and tell when each request
// came and each reply went.
class RequestServer {
public:
    RequestServer(SimOptions& options, SlaveDevices& devices, int terminalFd, const SignalWatch& signals);

    // Reads the frame waiting on the terminal and handles it.
    void ServeOne();
    // SIGUSR1: the --silent-slave device falls silent, or answers again.
    void ToggleSilence();
    // Reads the Modbus TCP request waiting on a gateway's connection and
    // handles it, as a gateway in front of the devices would: a unit id
    // that no device has gets exception 11, the gateway's "no answer from
    // the device". False when the connection has ended (closed by the
    // master, or out of step).
    bool ServeTcp(int connectionFd);

private:
    // Reports a line about the request being served, with when it came.
    void Note(const std::string& line) const;
    // unitOffset: where slave (unit id) and function code begin in frame.
    void Answer(modbus_t* ctx, const std::uint8_t* frame, int length, int unitOffset);
    // The reply libmodbus builds: an exception reply when `exception` is set.
    std::vector<std::uint8_t> BuildReply(modbus_t* ctx, const std::uint8_t* frame, int length, int exception,
                                         RegisterBank& registers);
    std::vector<std::uint8_t> ExceptionReply(modbus_t* ctx, const std::uint8_t* frame, int exception);
    std::vector<std::uint8_t> ReplyFromPipe(int rc);
    // Exception code the device answers with before libmodbus looks at the
    // registers (0: none); notes an applied fault in `tags`.
    int ExceptionFor(const Request& request, std::string& tags) const;
    // Applies the reply faults; notes them in `tags`. A reply without a CRC
    // (Modbus TCP) gets no CRC fault.
    void Spoil(std::vector<std::uint8_t>& reply, bool hasCrc, std::string& tags);
    void Send(const std::vector<std::uint8_t>& reply) const;

    const LineSettings line_;
    const bool steady_;
    const bool strictLine_;
    FaultPlan& faults_;
    const std::optional<int> silentSlave_;
    bool silenced_ = false;
    SlaveDevices& devices_;
    const int terminalFd_;
    int replyFd_; // where the reply being built goes: the terminal or a connection
    const SignalWatch& signals_;
    const Pipe replies_;
    const std::chrono::steady_clock::time_point start_;
    const bool echo_;
    const bool timestamps_;
    std::chrono::steady_clock::time_point heardAt_; // when the request being served came
};

} // namespace qvm::sim
