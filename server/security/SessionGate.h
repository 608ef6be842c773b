#pragma once

#include "PasswordThrottle.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvm::web {

// The lock of a server opened to a network, where the password gate of the
// page alone would let anybody who reaches the port read and change the
// device. The right web password opens a session, carried by a cookie; the
// settings readout and the settings write need one. Passwords are compared
// only as fast as the PasswordThrottle allows, so that guessing takes long.
// Thread-safe: the server's connection threads share one gate.
class SessionGate {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using NewToken = std::function<std::string()>;

    static constexpr std::string_view kCookieName = "qvm_session";
    static constexpr std::chrono::hours kLifetime{12};
    // Sessions kept at once; a further one ends the oldest.
    static constexpr std::size_t kMaxSessions = 32;

    explicit SessionGate(Clock clock = std::chrono::steady_clock::now, NewToken newToken = RandomToken);

    struct PasswordOutcome {
        bool right = false;
        std::chrono::milliseconds delay{0}; // before the answer may leave
        std::string setCookie;              // the new session, when right
    };
    // A password from peerAddress, compared through isRight as far as the
    // throttle allows; the right one opens a session.
    PasswordOutcome CheckPassword(std::string_view peerAddress, const std::function<bool()>& isRight);

    // Wrong passwords and the log's attack line: see PasswordThrottle.
    std::uint64_t WrongPasswords() const { return throttle_.WrongPasswords(); }
    std::optional<std::string> AttackReport() { return throttle_.AttackReport(); }

    // A new session, as the Set-Cookie header's value.
    std::string OpenSession();
    // Whether a Cookie header carries a session that is still open.
    bool HasSession(std::string_view cookieHeader) const;

    // 128 bits from the system's random source, in hex.
    static std::string RandomToken();

private:
    struct Session {
        std::string token;
        std::chrono::steady_clock::time_point opened;
    };

    Clock clock_;
    NewToken newToken_;
    mutable std::mutex mutex_;
    std::vector<Session> sessions_; // oldest first
    PasswordThrottle throttle_;
};

} // namespace qvm::web
