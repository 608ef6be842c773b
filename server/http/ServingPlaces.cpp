/*
 * Counts the connections being served against a limit and, with a nonzero per-peer share, per peer
 * key, all under one mutex. Offer starts an accepted socket in a free place, parks it or drops it.
 * Each started connection holds a ServingPlace whose Free, or destructor, calls Give, and Give
 * hands the place to that peer's oldest parked socket. The start callback is always called with
 * the mutex unlocked.
 */
#include "ServingPlaces.h"
#include "PeerKey.h"

#include <vector>

namespace qvm::web {
namespace {

using tcp = boost::asio::ip::tcp;

// Connections waiting, unread, for a place of their peer: for each peer and
// in all, within the descriptors a process may open. Beyond, a further one
// is closed at once.
constexpr std::size_t kMaxParkedPerPeer = 8;
// Overall cap on parked sockets across all peers.
constexpr std::size_t kMaxParked = 256;

} // namespace

void ServingPlaces::Open(int limit, int perPeer, Start start) {
    const std::lock_guard lock(mutex_);
    limit_ = limit;
    perPeer_ = perPeer;
    start_ = std::move(start);
    open_ = true;
}

void ServingPlaces::Close() {
    // Declared before the lock, so the parked sockets close only after the mutex is released.
    std::vector<tcp::socket> parked;
    const std::lock_guard lock(mutex_);
    open_ = false;
    for (auto& [peer, share] : peers_) {
        for (auto& waiting : share.parked)
            parked.push_back(std::move(waiting.socket));
        share.parked.clear();
    }
    parked_ = 0;
}

void ServingPlaces::Offer(tcp::socket&& socket, std::string peer) {
    std::string key = PeerKey(peer);
    std::unique_lock lock(mutex_);
    // Returning drops the socket, which closes without an answer.
    if (!open_ || served_ >= limit_)
        return;
    Share& share = peers_[key];
    if (perPeer_ > 0 && share.serving >= perPeer_) {
        // Over either park cap the socket is dropped here.
        if (share.parked.size() < kMaxParkedPerPeer && parked_ < kMaxParked) {
            share.parked.push_back({std::move(socket), std::move(peer)});
            ++parked_;
        }
        return;
    }
    ++served_;
    ++share.serving;
    const Start start = start_;
    lock.unlock();
    // Called unlocked: a place freed during start calls Give, which takes the same mutex.
    start(std::move(socket), ServingPlace(*this, std::move(peer), std::move(key)));
}

void ServingPlaces::Give(const std::string& key) {
    std::unique_lock lock(mutex_);
    --served_;
    const auto share = peers_.find(key);
    --share->second.serving;
    // The share is erased once it serves and parks nothing, so departed peers leave no entries
    // behind.
    if (!open_ || share->second.parked.empty()) {
        if (share->second.serving == 0 && share->second.parked.empty())
            peers_.erase(share);
        return;
    }
    // The parked socket takes the freed place directly, so served_ ends up where it was.
    Parked next = std::move(share->second.parked.front());
    share->second.parked.pop_front();
    --parked_;
    ++served_;
    ++share->second.serving;
    const Start start = start_;
    lock.unlock();
    start(std::move(next.socket), ServingPlace(*this, std::move(next.peer), key));
}

void ServingPlace::Free() {
    // The exchange makes Free act once; a later call or the destructor does nothing.
    if (places_)
        std::exchange(places_, nullptr)->Give(key_);
}

} // namespace qvm::web
