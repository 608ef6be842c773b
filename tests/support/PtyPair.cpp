/*
 * Wraps a pseudo-terminal pair in raw mode, so bytes pass unchanged both ways; the test reads and
 * writes the master while the code under test opens the slave path.
 */
#include "PtyPair.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <unistd.h>

namespace qvm::test {

PtyPair::PtyPair() {
    char name[128];
    termios raw{};
    cfmakeraw(&raw);
    if (::openpty(&master_, &slave_, name, &raw, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    path_ = name;
}

PtyPair::~PtyPair() {
    ::close(master_);
    ::close(slave_);
}

std::vector<std::uint8_t> PtyPair::Receive(std::size_t count, std::chrono::milliseconds timeout) {
    std::vector<std::uint8_t> got;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (got.size() < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{master_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        std::uint8_t buf[512];
        // Each read asks only for the bytes still wanted; a timeout, poll error or end of data
        // returns what came so far, possibly fewer than count.
        const ssize_t n = ::read(master_, buf, std::min(sizeof buf, count - got.size()));
        if (n <= 0)
            break;
        got.insert(got.end(), buf, buf + n);
    }
    return got;
}

void PtyPair::Send(const std::vector<std::uint8_t>& bytes) {
    // A short write throws rather than retrying the rest.
    if (::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("pty write failed");
}

} // namespace qvm::test
