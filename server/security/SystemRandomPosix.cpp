/*
 * Fills a buffer with random bytes through getrandom, looping because one call may return fewer
 * bytes than asked or be interrupted by a signal.
 */
#include "SystemRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace qvm::web {

void SystemRandomBytes(std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t got = ::getrandom(bytes, count, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        bytes += got;
        count -= static_cast<std::size_t>(got);
    }
}

} // namespace qvm::web
