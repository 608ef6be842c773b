/*
 * Tracks each client's wrong passwords in a map keyed by PeerKey, while free_ and heldBack_ list
 * the clients least recently seen first; each client sits in one list, and its place iterator
 * moves or removes it in constant time. Check does all the work under one mutex, and CountWrong
 * feeds the one-minute window that AttackReport prints and then resets.
 */
#include "PasswordThrottle.h"

#include "PeerKey.h"

#include <algorithm>
#include <utility>

namespace qvm::web {

PasswordThrottle::PasswordThrottle(Clock clock) : clock_(std::move(clock)) {}

PasswordThrottle::Client* PasswordThrottle::Remembered(const std::string& key, TimePoint now) {
    if (const auto known = clients_.find(key); known != clients_.end()) {
        Client& client = known->second;
        // A hold-back ends 15 minutes after the client's last password: the count restarts and the
        // client goes back to the free list.
        if (client.HeldBack() && now - client.lastSeen >= kHoldBackLasts) {
            client.wrongInARow = 0;
            free_.splice(free_.end(), heldBack_, client.place);
        }
        return &client;
    }
    if (clients_.size() >= kMaxClients && !MakeRoom(now))
        return nullptr;
    // The lists hold pointers into the map; unordered_map never moves its elements on rehash, so
    // they stay valid until Forget.
    Client& client = clients_.emplace(key, Client{key}).first->second;
    client.place = free_.insert(free_.end(), &client);
    return &client;
}

// Forgets the client whose hold-back has ended longest ago, else the least
// recently seen one that is not held back.
bool PasswordThrottle::MakeRoom(TimePoint now) {
    if (!heldBack_.empty() && now - heldBack_.front()->lastSeen >= kHoldBackLasts)
        Forget(*heldBack_.front());
    else if (!free_.empty())
        Forget(*free_.front());
    else
        return false;
    return true;
}

void PasswordThrottle::Forget(Client& client) {
    (client.HeldBack() ? heldBack_ : free_).erase(client.place);
    // The key is copied first because erase would otherwise be handed a reference into the very
    // element it destroys.
    const std::string key = client.key;
    clients_.erase(key);
}

void PasswordThrottle::Seen(Client& client, TimePoint now) {
    client.lastSeen = now;
    Order& order = client.HeldBack() ? heldBack_ : free_;
    // Moving the client to the end keeps its list least recently seen first, the order MakeRoom
    // relies on.
    order.splice(order.end(), order, client.place);
}

void PasswordThrottle::CountWrong(Client* client, const std::string& key, TimePoint now) {
    ++wrongTotal_;
    if (!windowStart_)
        windowStart_ = now;
    ++windowWrong_;
    std::uint64_t wrong = 1;
    if (!client) {
        // An unremembered client cannot be recognised again, so each of its wrong passwords counts
        // as one more address.
        ++windowClients_;
    } else {
        if (client->reportWindow != window_) {
            client->reportWindow = window_;
            client->wrongThisWindow = 0;
            ++windowClients_;
        }
        wrong = ++client->wrongThisWindow;
    }
    // A client's count only grows within a window, so the three kept here
    // are the busiest three.
    const auto same = std::find_if(busiest_.begin(), busiest_.end(), [&](const Busiest& b) { return b.key == key; });
    if (same != busiest_.end()) {
        same->wrong = std::max(same->wrong, wrong);
        return;
    }
    const auto least = std::min_element(busiest_.begin(), busiest_.end(),
                                        [](const Busiest& a, const Busiest& b) { return a.wrong < b.wrong; });
    if (wrong > least->wrong)
        *least = {key, wrong};
}

PasswordThrottle::Verdict PasswordThrottle::Check(std::string_view peerAddress, const std::function<bool()>& isRight) {
    const auto now = clock_();
    const std::string key = PeerKey(peerAddress);
    const std::lock_guard lock(mutex_);
    Client* client = Remembered(key, now);
    if (!client) {
        const bool right = isRight();
        if (!right)
            CountWrong(nullptr, key, now);
        return {right, kHeldBackDelay};
    }
    const bool heldBack = client->HeldBack();
    Seen(*client, now);
    // A held-back client gets one comparison per kHeldBackInterval; a try before nextCheck is
    // counted wrong without calling isRight.
    if (heldBack && now < client->nextCheck) {
        CountWrong(client, key, now);
        return {false, kHeldBackDelay};
    }
    // Counted as wrong before the answer is known: passwords that arrive
    // together on many connections still get five free tries between them.
    if (!heldBack && ++client->wrongInARow == kFreeWrongPasswords)
        heldBack_.splice(heldBack_.end(), free_, client->place);
    client->nextCheck = now + kHeldBackInterval;
    // Example: the fifth wrong try in a row moves the client to heldBack_ yet is compared with no
    // delay; its next try within a second is refused after the full delay.
    const std::chrono::milliseconds delay = heldBack ? kHeldBackDelay : std::chrono::milliseconds(0);
    // isRight runs while the mutex is held, so comparisons from all clients take turns.
    if (!isRight()) {
        CountWrong(client, key, now);
        return {false, delay};
    }
    // A right password forgets the client entirely, so its next wrong one starts a fresh count of
    // five.
    Forget(*client);
    return {true, delay};
}

std::uint64_t PasswordThrottle::WrongPasswords() const {
    const std::lock_guard lock(mutex_);
    return wrongTotal_;
}

std::optional<std::string> PasswordThrottle::AttackReport() {
    const auto now = clock_();
    const std::lock_guard lock(mutex_);
    if (!windowStart_ || now - *windowStart_ < kReportInterval)
        return std::nullopt;
    std::sort(busiest_.begin(), busiest_.end(), [](const Busiest& a, const Busiest& b) { return a.wrong > b.wrong; });
    std::string line = "Web password: " + std::to_string(windowWrong_) +
                       (windowWrong_ == 1 ? " wrong password" : " wrong passwords") + " in the last minute from " +
                       std::to_string(windowClients_) + (windowClients_ == 1 ? " address" : " addresses") +
                       "; the most from";
    const char* separator = " ";
    for (const Busiest& busiest : busiest_) {
        if (busiest.wrong == 0)
            break;
        line.append(separator).append(busiest.key).append(" (").append(std::to_string(busiest.wrong)).append(")");
        separator = ", ";
    }
    line += ".";
    windowStart_.reset();
    // Bumping window_ makes every client's wrongThisWindow stale, which CountWrong resets at that
    // client's next wrong password.
    ++window_;
    windowWrong_ = 0;
    windowClients_ = 0;
    busiest_ = {};
    return line;
}

} // namespace qvm::web
