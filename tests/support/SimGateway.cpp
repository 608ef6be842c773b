/*
 * Runs a test gateway in one of two modes: in Modbus TCP the simulator itself listens on the port
 * and Start launches it; in RTU over TCP one simulator lives as long as the gateway and Start
 * launches socat under setsid to forward the port to that simulator's link. Kill ends only what
 * Start made, so Kill then Start brings the gateway back on the same port. Settle and Start judge
 * socat's state from its log.
 */
#include "SimGateway.h"

#include "Eventually.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace qvm::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 10s;

} // namespace

// Port 0 lets the kernel pick a free port, read back by getsockname; the socket closes, so another
// program may take that port first.
std::uint16_t FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

SimGateway::SimGateway(Mode mode, std::vector<std::string> simArgs)
    : mode_(mode), simArgs_(std::move(simArgs)), port_(FreePort()) {
    // Only RTU over TCP makes its simulator here, so each Start reuses that simulator's terminal.
    if (mode_ == Mode::RtuOverTcp)
        sim_ = std::make_unique<SimProcess>(simArgs_);
    Start();
}

std::string SimGateway::Name() const {
    return (mode_ == Mode::ModbusTcp ? "tcp://" : "rtu-tcp://") + std::string("127.0.0.1:") + std::to_string(port_);
}

void SimGateway::Settle() {
    if (!socat_)
        return;
    // Counts matches of needle in socat's log, resuming one character past each match.
    const auto count = [this](const std::string& needle) {
        const std::string errors = socat_->ErrorOutput();
        std::size_t n = 0;
        for (std::size_t at = errors.find(needle); at != std::string::npos; at = errors.find(needle, at + 1))
            ++n;
        return n;
    };
    // Each accepted connection logs one exit when its child ends: with 3 accepts and 2 exits this
    // waits until the third is gone or kWait passes.
    if (!Eventually([&] { return count("exiting with status") >= count("accepting connection"); }, kWait))
        throw std::runtime_error("socat still serves an earlier connection: " + socat_->ErrorOutput());
}

void SimGateway::Kill() {
    if (mode_ == Mode::ModbusTcp) {
        if (sim_)
            sim_->Stop(SIGKILL);
    } else if (socat_) {
        // socat serves each connection from a child of its own, in the
        // session that setsid made for it.
        kill(-socat_->Pid(), SIGKILL);
        socat_->Stop(SIGKILL);
    }
}

void SimGateway::Start() {
    if (mode_ == Mode::ModbusTcp) {
        std::vector<std::string> args = simArgs_;
        args.insert(args.end(), {"--tcp", std::to_string(port_)});
        sim_ = std::make_unique<SimProcess>(args);
        return;
    }
    socat_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/setsid", "/usr/bin/socat", "-d", "-d",
                                 "TCP-LISTEN:" + std::to_string(port_) + ",bind=127.0.0.1,reuseaddr,fork",
                                 "FILE:" + sim_->PortPath() + ",raw,echo=0"});
    // A connection made after Start returns finds the port already listening.
    if (!Eventually([&] { return socat_->ErrorOutput().find("listening on") != std::string::npos; }, kWait))
        throw std::runtime_error("socat does not listen: " + socat_->ErrorOutput());
}

} // namespace qvm::test
