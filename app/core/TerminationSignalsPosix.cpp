#include "TerminationSignals.h"

#include <pthread.h>
#include <signal.h>

#include <system_error>

namespace qvm {
namespace {

sigset_t Termination() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

} // namespace

TerminationSignals::TerminationSignals() {
    const sigset_t set = Termination();
    if (const int error = pthread_sigmask(SIG_BLOCK, &set, nullptr); error != 0)
        throw std::system_error(error, std::generic_category(), "pthread_sigmask");
    waiter_ = std::thread([this, set] {
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) != 0)
                continue;
            {
                const std::lock_guard lock(mutex_);
                if (ending_)
                    return;
            }
            Deliver();
        }
    });
}

// The waiter is woken with a signal of its own, which it takes as the order
// to stop.
TerminationSignals::~TerminationSignals() {
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    pthread_kill(waiter_.native_handle(), SIGTERM);
    waiter_.join();
}

} // namespace qvm
