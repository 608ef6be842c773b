/*
 * Holds the open sessions as a vector of tokens with their opening times, oldest first;
 * OpenSession appends, HasSession looks tokens up from the Cookie header, and CheckPassword opens
 * one only after the throttle reports the password right. Expired sessions are dropped only when a
 * new one opens, so HasSession also checks their age.
 */
#include "SessionGate.h"

#include "PasswordCheck.h"
#include "SystemRandom.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace qvm::web {
namespace {

std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The values of the session cookie in "a=1; qvm_session=...; b=2".
std::vector<std::string_view> SessionCookies(std::string_view header) {
    // Each pair is trimmed and its name must equal the cookie name exactly; a header may carry
    // several such cookies, and every value is returned.
    std::vector<std::string_view> values;
    while (!header.empty()) {
        const auto end = header.find(';');
        const std::string_view pair = Trimmed(header.substr(0, end));
        header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
        const auto equals = pair.find('=');
        if (equals != std::string_view::npos && pair.substr(0, equals) == SessionGate::kCookieName)
            values.push_back(pair.substr(equals + 1));
    }
    return values;
}

} // namespace

SessionGate::SessionGate(Clock clock, NewToken newToken)
    : clock_(std::move(clock)), newToken_(std::move(newToken)), throttle_(clock_) {}

SessionGate::PasswordOutcome SessionGate::CheckPassword(std::string_view peerAddress,
                                                        const std::function<bool()>& isRight) {
    const PasswordThrottle::Verdict verdict = throttle_.Check(peerAddress, isRight);
    return {verdict.right, verdict.delay, verdict.right ? OpenSession() : std::string()};
}

std::string SessionGate::RandomToken() {
    std::array<std::uint8_t, 16> bytes{};
    SystemRandomBytes(bytes.data(), bytes.size());
    std::string hex;
    char cell[3];
    for (const std::uint8_t byte : bytes) {
        // Each byte gives two lowercase hex digits, so the token has 32 characters; cell holds the
        // two digits and the terminator.
        std::snprintf(cell, sizeof cell, "%02x", byte);
        hex += cell;
    }
    return hex;
}

std::string SessionGate::OpenSession() {
    std::string token = newToken_();
    const auto now = clock_();
    const std::lock_guard lock(mutex_);
    std::erase_if(sessions_, [&](const Session& s) { return now - s.opened >= kLifetime; });
    if (sessions_.size() >= kMaxSessions)
        sessions_.erase(sessions_.begin());
    sessions_.push_back({token, now});
    // A kLifetime of 12 hours gives Max-Age=43200.
    const auto maxAge = std::chrono::duration_cast<std::chrono::seconds>(kLifetime).count();
    return std::string(kCookieName) + "=" + token + "; Max-Age=" + std::to_string(maxAge) +
           "; Path=/; HttpOnly; SameSite=Strict";
}

bool SessionGate::HasSession(std::string_view cookieHeader) const {
    const auto now = clock_();
    const std::lock_guard lock(mutex_);
    for (const std::string_view value : SessionCookies(cookieHeader))
        for (const Session& session : sessions_)
            if (now - session.opened < kLifetime && EqualInConstantTime(value, session.token))
                return true;
    return false;
}

} // namespace qvm::web
