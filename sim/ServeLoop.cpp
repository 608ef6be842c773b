/*
 * Runs the simulator's single-threaded wait: one poll with no timeout over the terminal, the stop
 * signals, standard output and the SIGUSR1 descriptor, then acts on what woke it.
 */
#include "ServeLoop.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace qvm::sim {

void ServeUntilStopped(RequestServer& server, int terminalFd, const SignalWatch& signals) {
    constexpr short kGone = POLLERR | POLLHUP | POLLNVAL;
    while (true) {
        // Standard output asks for no events, yet poll still reports its errors and hang-up, which
        // is how a departed reader shows.
        std::array<pollfd, 4> watch{{
            {terminalFd, POLLIN, 0},
            {signals.Fd(), POLLIN, 0},
            {STDOUT_FILENO, 0, 0},
            {signals.ToggleFd(), POLLIN, 0},
        }};
        if (poll(watch.data(), watch.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "poll");
        }
        // Stopping is checked first, so a pending stop wins over a waiting frame.
        if (watch[1].revents != 0 || (watch[2].revents & kGone) != 0)
            return;
        if (watch[3].revents != 0 && signals.TakeToggle())
            server.ToggleSilence();
        if ((watch[0].revents & POLLIN) != 0)
            server.ServeOne();
        else if ((watch[0].revents & kGone) != 0)
            throw std::runtime_error("the terminal hung up");
    }
}

} // namespace qvm::sim
