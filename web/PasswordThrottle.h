#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvm::web {

// How fast a server opened to a network lets anybody try passwords. Each
// peer address has a few free tries; after five wrong passwords in a row it
// is held back: at most one of its passwords a second is compared, however
// many connections it opens, and once any address is held back at most five
// passwords a second are compared over all addresses together. A password
// that is not compared is answered as wrong. Every answer to a held-back
// address, and every one that was not compared, waits the same time, right
// or wrong, so a client that gives up early learns nothing. A right password
// frees its address again. Thread-safe.
class PasswordThrottle {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr int kFreeWrongPasswords = 5;
    static constexpr std::chrono::seconds kHeldBackInterval{1}; // between two compared passwords of an address
    static constexpr std::size_t kChecksPerInterval = 5;        // over all addresses, while any is held back
    static constexpr std::chrono::milliseconds kHeldBackDelay{1000};
    // Addresses remembered at once; a further one makes the least recently
    // seen one forgotten.
    static constexpr std::size_t kMaxAddresses = 256;

    struct Verdict {
        bool right = false;
        std::chrono::milliseconds delay{0}; // before the answer may leave
    };

    explicit PasswordThrottle(Clock clock = std::chrono::steady_clock::now);

    // Compares a password from peerAddress through isRight when the limits
    // allow it now, else answers wrong without calling it.
    Verdict Check(std::string_view peerAddress, const std::function<bool()>& isRight);

private:
    struct Peer {
        std::string address;
        int wrongInARow = 0;
        std::chrono::steady_clock::time_point lastSeen{};
        std::chrono::steady_clock::time_point nextCheck{}; // while held back
        bool HeldBack() const { return wrongInARow >= kFreeWrongPasswords; }
    };

    Peer& Remembered(std::string_view address, std::chrono::steady_clock::time_point now);
    bool AnyHeldBack() const;
    // Whether fewer than five passwords were compared in the last interval.
    bool GlobalRoom(std::chrono::steady_clock::time_point now) const;

    Clock clock_;
    std::mutex mutex_;
    std::vector<Peer> peers_;
    // When the last few passwords were compared, the oldest at next_.
    std::array<std::optional<std::chrono::steady_clock::time_point>, kChecksPerInterval> compared_{};
    std::size_t next_ = 0;
};

} // namespace qvm::web
