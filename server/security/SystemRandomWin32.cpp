/*
 * Fills a buffer through BCryptGenRandom with the system's preferred generator, in chunks of at
 * most 2^30 bytes, throwing on a negative status, the failure range of NTSTATUS.
 */
#include "SystemRandom.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <system_error>

namespace qvm::web {

void SystemRandomBytes(std::uint8_t* bytes, std::size_t count) {
    // One call takes at most a ULONG's worth.
    while (count > 0) {
        const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(count, 1u << 30));
        const NTSTATUS status = ::BCryptGenRandom(nullptr, bytes, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (status < 0)
            throw std::system_error(static_cast<int>(status), std::system_category(), "BCryptGenRandom");
        bytes += chunk;
        count -= chunk;
    }
}

} // namespace qvm::web
