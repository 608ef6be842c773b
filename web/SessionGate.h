#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qvm::web {

// The lock of a server opened to a network, where the password gate of the
// page alone would let anybody who reaches the port read and change the
// device. The right web password opens a session, carried by a cookie; the
// settings readout and the settings write need one. Wrong passwords beyond
// the first few in a row are answered slowly, so that guessing takes long.
// Thread-safe: the server's connection threads share one gate.
class SessionGate {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using NewToken = std::function<std::string()>;

    static constexpr std::string_view kCookieName = "qvm_session";
    static constexpr std::chrono::hours kLifetime{12};
    // Sessions kept at once; a further one ends the oldest.
    static constexpr std::size_t kMaxSessions = 32;
    static constexpr int kFreeWrongPasswords = 5;
    static constexpr std::chrono::seconds kWrongPasswordDelay{1};

    explicit SessionGate(Clock clock = std::chrono::steady_clock::now, NewToken newToken = RandomToken);

    // After the right password: a new session, as the Set-Cookie header's
    // value. Also ends the run of wrong passwords.
    std::string OpenSession();
    // After a wrong password: how long its answer is to wait.
    std::chrono::milliseconds WrongPassword();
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
    int wrongInARow_ = 0;
};

} // namespace qvm::web
