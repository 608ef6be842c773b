/*
 * Throttles password checks per peer address and across peers. Under one mutex, Check finds or
 * creates the peer's record. It refuses if that peer is held back and its next check time has not
 * come, or if any peer is held back and the ring of comparison times has no room. Otherwise it
 * stamps the ring, counts the try as wrong in advance and asks isRight; a right answer forgets the
 * peer.
 */
#include "PasswordThrottle.h"

#include <algorithm>
#include <utility>

namespace qvm::web {

PasswordThrottle::PasswordThrottle(Clock clock) : clock_(std::move(clock)) {}

PasswordThrottle::Peer& PasswordThrottle::Remembered(std::string_view address,
                                                     std::chrono::steady_clock::time_point now) {
    const auto known = std::find_if(peers_.begin(), peers_.end(), [&](const Peer& p) { return p.address == address; });
    if (known != peers_.end())
        return *known;
    // A full list drops its least recently seen peer, so the list never exceeds kMaxAddresses.
    if (peers_.size() >= kMaxAddresses)
        peers_.erase(std::min_element(peers_.begin(), peers_.end(),
                                      [](const Peer& a, const Peer& b) { return a.lastSeen < b.lastSeen; }));
    return peers_.emplace_back(Peer{std::string(address), 0, now, now});
}

bool PasswordThrottle::AnyHeldBack() const {
    return std::any_of(peers_.begin(), peers_.end(), [](const Peer& p) { return p.HeldBack(); });
}

bool PasswordThrottle::GlobalRoom(std::chrono::steady_clock::time_point now) const {
    const auto& oldest = compared_[next_];
    // next_ points at the oldest stamp; there is room when that slot is unset or at least
    // kHeldBackInterval old.
    return !oldest || now - *oldest >= kHeldBackInterval;
}

PasswordThrottle::Verdict PasswordThrottle::Check(std::string_view peerAddress, const std::function<bool()>& isRight) {
    const auto now = clock_();
    const std::lock_guard lock(mutex_);
    Peer& peer = Remembered(peerAddress, now);
    peer.lastSeen = now;
    const bool heldBack = peer.HeldBack();
    if ((heldBack && now < peer.nextCheck) || (AnyHeldBack() && !GlobalRoom(now)))
        return {false, kHeldBackDelay};

    compared_[next_] = now;
    next_ = (next_ + 1) % compared_.size();
    // Counted as wrong before the answer is known: passwords that arrive
    // together on many connections still get five free tries between them.
    if (!heldBack)
        ++peer.wrongInARow;
    peer.nextCheck = now + kHeldBackInterval;
    // A held-back peer waits kHeldBackDelay on every checked answer, even a right one.
    const std::chrono::milliseconds delay = heldBack ? kHeldBackDelay : std::chrono::milliseconds(0);
    if (!isRight())
        return {false, delay};
    std::erase_if(peers_, [&](const Peer& p) { return p.address == peerAddress; });
    return {true, delay};
}

} // namespace qvm::web
