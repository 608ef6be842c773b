#include "TerminationSignals.h"

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <system_error>

namespace qvm {
namespace {

using namespace std::chrono_literals;

// Windows ends the process once the handler returns from a console close, a
// logoff or a shutdown, and at the latest after about 5 s; the handler waits
// for the close sequence until then.
constexpr auto kCloseWait = 10s;

// The console's handler is a plain function: the object it serves, guarded,
// so that the object cannot go while the handler uses it.
std::mutex guard;
std::condition_variable programEnded;
TerminationSignals* current = nullptr;
bool ended = false;
PHANDLER_ROUTINE installed = nullptr;

bool EndsProcess(DWORD event) {
    return event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

} // namespace

TerminationSignals::TerminationSignals() {
    // Defined here, so that it may hand the request over; WINAPI, as 32-bit
    // Windows calls it with its own calling convention, not the compiler's.
    installed = [](DWORD event) WINAPI -> BOOL {
        std::unique_lock lock(guard);
        if (!current)
            return FALSE;
        current->Deliver();
        if (EndsProcess(event))
            programEnded.wait_for(lock, kCloseWait, [] { return ended; });
        return TRUE;
    };
    {
        const std::lock_guard lock(guard);
        current = this;
        ended = false;
    }
    if (!SetConsoleCtrlHandler(installed, TRUE))
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "SetConsoleCtrlHandler");
}

TerminationSignals::~TerminationSignals() {
    {
        const std::lock_guard lock(guard);
        current = nullptr;
        ended = true;
    }
    programEnded.notify_all();
    SetConsoleCtrlHandler(installed, FALSE);
}

} // namespace qvm
