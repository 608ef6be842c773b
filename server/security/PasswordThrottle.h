#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qvm::web {

// How fast a server opened to a network lets anybody try passwords. Each
// client, counted by PeerKey (an IPv4 address, an IPv6 /64), has five free
// tries; after five wrong passwords in a row it is held back: at most one of
// its passwords a second is compared, however many connections it opens. A
// password that is not compared is answered as wrong. Every answer to a
// held-back client, and every one that was not compared, waits the same
// time, right or wrong, so a client that gives up early learns nothing. A
// right password frees its client again; so does a quarter of an hour
// without any password from it.
//
// No limit is shared: a client that is not held back itself always has its
// password compared, whatever others send. The clients remembered are
// bounded: a client that is not held back is forgotten first, the least
// recently seen one; a held-back one only once its hold-back is over. When
// all of them are held back, a further client's password is still compared
// but not remembered, and its answer waits as a held-back one's does.
//
// While wrong passwords arrive, AttackReport gives one line a minute for the
// log. Thread-safe.
class PasswordThrottle {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using TimePoint = std::chrono::steady_clock::time_point;

    static constexpr int kFreeWrongPasswords = 5;
    static constexpr std::chrono::seconds kHeldBackInterval{1}; // between two compared passwords of a client
    static constexpr std::chrono::milliseconds kHeldBackDelay{1000};
    static constexpr std::chrono::minutes kHoldBackLasts{15}; // after the client's last password
    static constexpr std::size_t kMaxClients = 4096;          // about half a megabyte
    static constexpr std::chrono::minutes kReportInterval{1};

    struct Verdict {
        bool right = false;
        std::chrono::milliseconds delay{0}; // before the answer may leave
    };

    explicit PasswordThrottle(Clock clock = std::chrono::steady_clock::now);

    // Compares a password from peerAddress through isRight when the limits
    // allow it now, else answers wrong without calling it.
    Verdict Check(std::string_view peerAddress, const std::function<bool()>& isRight);

    // Passwords answered wrong since the start, compared or not.
    std::uint64_t WrongPasswords() const;

    // Once a minute has passed since the first wrong password not yet
    // reported: how many came, from how many clients, and the busiest three.
    // Nothing while no wrong password is waiting to be reported.
    std::optional<std::string> AttackReport();

private:
    struct Client;
    using Order = std::list<Client*>; // least recently seen first
    struct Client {
        std::string key;
        int wrongInARow = 0;
        TimePoint lastSeen{};
        TimePoint nextCheck{}; // while held back
        Order::iterator place{};
        std::uint64_t reportWindow = 0; // the window its wrongThisWindow counts in
        std::uint64_t wrongThisWindow = 0;
        bool HeldBack() const { return wrongInARow >= kFreeWrongPasswords; }
    };
    struct Busiest {
        std::string key;
        std::uint64_t wrong = 0;
    };

    Client* Remembered(const std::string& key, TimePoint now);
    bool MakeRoom(TimePoint now);
    void Forget(Client& client);
    void Seen(Client& client, TimePoint now);
    void CountWrong(Client* client, const std::string& key, TimePoint now);

    Clock clock_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Client> clients_;
    Order free_;     // clients not held back
    Order heldBack_; // held-back clients

    std::uint64_t wrongTotal_ = 0;
    // The minute being counted for the report, once a wrong password opened it.
    std::optional<TimePoint> windowStart_;
    std::uint64_t window_ = 1;
    std::uint64_t windowWrong_ = 0;
    std::uint64_t windowClients_ = 0;
    std::array<Busiest, 3> busiest_{};
};

} // namespace qvm::web
