/*
 * Turns SIGTERM, SIGINT and SIGUSR1 into two non-blocking signalfd descriptors the serving loop
 * can poll; TakeToggle consumes one SIGUSR1, while StopWithin only waits for a stop signal without
 * taking it.
 */
#include "SignalWatch.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace qvm::sim {

SignalWatch::SignalWatch() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigset_t toggles;
    sigemptyset(&toggles);
    sigaddset(&toggles, SIGUSR1);
    sigset_t all = stops;
    sigaddset(&all, SIGUSR1);
    // Blocking comes before the descriptors exist, so a signal arriving in between stays pending
    // instead of acting on the process.
    if (sigprocmask(SIG_BLOCK, &all, nullptr) != 0)
        throw std::system_error(errno, std::generic_category(), "sigprocmask");
    fd_ = UniqueFd(signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK));
    toggles_ = UniqueFd(signalfd(-1, &toggles, SFD_CLOEXEC | SFD_NONBLOCK));
    if (fd_.Get() < 0 || toggles_.Get() < 0)
        throw std::system_error(errno, std::generic_category(), "signalfd");
}

bool SignalWatch::TakeToggle() const {
    signalfd_siginfo info{};
    return ::read(toggles_.Get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info);
}

bool SignalWatch::StopWithin(std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Rounding up keeps a sub-millisecond remainder from becoming a zero timeout, and each
        // EINTR retry recomputes it from the fixed deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd watch{fd_.Get(), POLLIN, 0};
        const int rc = poll(&watch, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (rc > 0)
            return true;
        if (rc == 0 || errno != EINTR)
            return false;
    }
}

} // namespace qvm::sim
