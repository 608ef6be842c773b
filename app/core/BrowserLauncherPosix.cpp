#include "BrowserLauncher.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qvm {

void OpenInBrowser(const std::string& address) {
    std::string program = "xdg-open";
    std::string document = address;
    char* const argv[] = {program.data(), document.data(), nullptr};
    // A grandchild runs xdg-open, so that nothing is left to reap.
    const pid_t child = fork();
    if (child == 0) {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (fork() == 0) {
            // The browser must not hold the web server's socket or the serial port.
            close_range(3, ~0u, 0);
            execvp(argv[0], argv);
            _exit(127);
        }
        _exit(0);
    }
    if (child > 0)
        waitpid(child, nullptr, 0);
}

} // namespace qvm
