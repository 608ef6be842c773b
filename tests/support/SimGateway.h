#pragma once

#include "ChildProcess.h"
#include "SimProcess.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace qvm::test {

// A loopback TCP port free at this moment, for a gateway that must come
// back on the same one.
std::uint16_t FreePort();

// A network gateway in front of a simulator with the given arguments, on a
// loopback port of its own, played by real peers: Modbus TCP is qvm-sim's
// own (libmodbus's TCP server); RTU over TCP is socat between the port and
// the simulator's terminal, which is what a transparent serial device server
// does. It can be killed and started again on the same port.
class SimGateway {
public:
    enum class Mode { ModbusTcp, RtuOverTcp };

    SimGateway(Mode mode, std::vector<std::string> simArgs);
    ~SimGateway() { Kill(); }
    SimGateway(const SimGateway&) = delete;
    SimGateway& operator=(const SimGateway&) = delete;

    // The port name the program takes: tcp://127.0.0.1:N or rtu-tcp://127.0.0.1:N.
    std::string Name() const;
    std::uint16_t Port() const { return port_; }
    // The simulator: the gateway itself in Modbus TCP, behind socat in RTU over TCP.
    SimProcess& Sim() { return *sim_; }

    // Waits until socat's child for every connection it accepted has gone.
    // A child still there reads the terminal too, and may take the next
    // connection's replies, as a transparent gateway serving two masters
    // at once would. Throws std::runtime_error when one stays.
    void Settle();
    // Gone at once, as a gateway that loses its power: its connections end.
    void Kill();
    // Throws std::runtime_error when socat does not listen.
    void Start();

private:
    Mode mode_;
    std::vector<std::string> simArgs_;
    std::uint16_t port_;
    std::unique_ptr<SimProcess> sim_;
    std::unique_ptr<ChildProcess> socat_;
};

// For a test's parameter: "ModbusTcp" or "RtuOverTcp".
inline void PrintTo(SimGateway::Mode mode, std::ostream* os) {
    *os << (mode == SimGateway::Mode::ModbusTcp ? "ModbusTcp" : "RtuOverTcp");
}

} // namespace qvm::test
