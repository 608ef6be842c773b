/*
 * Creates the simulator's internal socket pairs and drains whatever a non-blocking descriptor
 * currently holds.
 */
#include "Pipe.h"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace qvm::sim {

Pipe MakePipe() {
    std::array<int, 2> ends{};
    // A socket pair, as libmodbus's TCP backend sends and receives on sockets.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends.data()) != 0)
        throw std::system_error(errno, std::generic_category(), "socketpair");
    // The first socket of the pair becomes the read end and the second the write end.
    return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

std::vector<std::uint8_t> ReadAvailable(int fd) {
    std::vector<std::uint8_t> bytes;
    std::array<std::uint8_t, 512> chunk{};
    while (true) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n > 0) {
            bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return bytes;
        }
    }
}

} // namespace qvm::sim
