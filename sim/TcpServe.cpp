/*
 * Serves the simulated devices over Modbus TCP on loopback from a single poll loop. The loop
 * watches the listener, the signal descriptor, standard output and every accepted connection. Each
 * readable connection is handed to the RequestServer, which decides whether it stays open. A
 * signal or a lost standard output returns from the loop, and errors from set-up or poll throw.
 */
#include "TcpServe.h"

#include "ModbusContext.h"
#include "Report.h"
#include "UniqueFd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace qvm::sim {
namespace {

constexpr const char* kAddress = "127.0.0.1";
constexpr int kBacklog = 8;

// Reads the port the kernel actually bound, which differs from the requested one when port 0 asked
// for a free port.
int BoundPort(int fd) {
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size) != 0)
        throw std::system_error(errno, std::generic_category(), "getsockname");
    return ntohs(bound.sin_port);
}

} // namespace

void ServeTcpUntilStopped(RequestServer& server, int port, const SignalWatch& signals, const std::string& readyLine) {
    const ModbusContext listener(modbus_new_tcp(kAddress, port));
    if (!listener)
        throw std::runtime_error(std::string("cannot set up a libmodbus TCP context: ") + modbus_strerror(errno));
    const UniqueFd listening(modbus_tcp_listen(listener.get(), kBacklog));
    if (!listening.IsOpen())
        throw std::runtime_error("cannot listen on " + std::string(kAddress) + ":" + std::to_string(port) + ": " +
                                 modbus_strerror(errno));
    Report("tcp://" + std::string(kAddress) + ":" + std::to_string(BoundPort(listening.Get())));
    Report(readyLine);

    constexpr short kGone = POLLERR | POLLHUP | POLLNVAL;
    std::vector<UniqueFd> connections;
    while (true) {
        // Slot 0 is the listener, slot 1 the signal descriptor, and slot 2 standard output,
        // watched for no events so that only errors and hang-ups show. Slot 3 + n is the n-th
        // connection.
        std::vector<pollfd> watch{{listening.Get(), POLLIN, 0}, {signals.Fd(), POLLIN, 0}, {STDOUT_FILENO, 0, 0}};
        for (const UniqueFd& c : connections)
            watch.push_back({c.Get(), POLLIN, 0});
        // A timeout of -1 waits indefinitely; an interrupted poll retries with a rebuilt set.
        if (poll(watch.data(), watch.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "poll");
        }
        // Any event on the signal descriptor, or an error or hang-up on standard output, ends
        // serving.
        if (watch[1].revents != 0 || (watch[2].revents & kGone) != 0)
            return;
        // Served before a new one is taken, so that the indexes still match.
        for (std::size_t n = connections.size(); n-- > 0;) {
            // Walking from the end lets erase remove a connection without shifting the ones still
            // to visit. Any event, hang-up included, hands the connection to the server, and a
            // false answer drops it.
            if (watch[3 + n].revents != 0 && !server.ServeTcp(connections[n].Get())) {
                Report("closed connection");
                connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(n));
            }
        }
        if ((watch[0].revents & POLLIN) != 0) {
            int fd = listening.Get();
            // libmodbus accepts on the listening descriptor it is handed.
            if (const int accepted = modbus_tcp_accept(listener.get(), &fd); accepted >= 0) {
                connections.emplace_back(accepted);
                Report("accepted connection");
            }
        }
    }
}

} // namespace qvm::sim
