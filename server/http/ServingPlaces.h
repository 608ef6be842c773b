#pragma once

// The server's limited places: those of the connections being served, with
// each peer's share of them on a network listen, and the counted ones of the
// answers held back.
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace qvm::web {

// One of a limited number of places, counted in an atomic: taken while held,
// given back when freed or dropped.
class CountedPlace {
public:
    static std::optional<CountedPlace> TryTake(std::atomic<int>& taken, int limit) {
        if (taken.fetch_add(1) >= limit) {
            taken.fetch_sub(1);
            return std::nullopt;
        }
        return CountedPlace(taken);
    }
    CountedPlace(CountedPlace&& other) noexcept : taken_(std::exchange(other.taken_, nullptr)) {}
    CountedPlace& operator=(CountedPlace&&) = delete;
    ~CountedPlace() {
        if (taken_)
            taken_->fetch_sub(1);
    }

private:
    explicit CountedPlace(std::atomic<int>& taken) : taken_(&taken) {}
    std::atomic<int>* taken_;
};

class ServingPlaces;

// One of the limited places of a connection being served: held while its
// request is read and handled and its answer written, so that clients that
// never read their answers cannot pile up descriptors. Freed before the
// connection's sending side is shut, the place is free again by the time
// the client sees the end of its answer and connects anew.
class ServingPlace {
public:
    ServingPlace(ServingPlaces& places, std::string peer, std::string key)
        : places_(&places), peer_(std::move(peer)), key_(std::move(key)) {}
    ServingPlace(ServingPlace&& other) noexcept
        : places_(std::exchange(other.places_, nullptr)), peer_(std::move(other.peer_)), key_(std::move(other.key_)) {}
    ServingPlace& operator=(ServingPlace&&) = delete;
    ~ServingPlace() { Free(); }

    void Free();
    const std::string& Peer() const { return peer_; }

private:
    ServingPlaces* places_;
    std::string peer_; // the client's address
    std::string key_;  // its share's: PeerKey
};

// The places of the connections being served, and each peer's share of
// them. A connection of a peer that holds its share already is parked,
// unread, until one of that peer's places is free: idle sockets of one peer
// cannot take everybody's places, and a browser's several connections still
// all get their answers, one after the other.
class ServingPlaces {
public:
    using Start = std::function<void(boost::asio::ip::tcp::socket&&, ServingPlace&&)>;
    struct Parked {
        boost::asio::ip::tcp::socket socket;
        std::string peer;
    };

    // perPeer 0: no share, any peer may take every place.
    void Open(int limit, int perPeer, Start start);

    // Closes the parked connections; from now on a freed place starts none.
    // Before the sockets' executor goes.
    void Close();

    // A newly accepted connection: started in a free place, parked, or
    // closed at once (as it goes out of scope) when all places are taken.
    void Offer(boost::asio::ip::tcp::socket&& socket, std::string peer);

    // A place of the peer with this key is free: its longest parked
    // connection takes it.
    void Give(const std::string& key);

private:
    struct Share {
        int serving = 0;
        std::deque<Parked> parked;
    };

    std::mutex mutex_;
    bool open_ = false;
    int limit_ = 0;
    int perPeer_ = 0;
    Start start_;
    int served_ = 0;
    std::size_t parked_ = 0;
    std::map<std::string, Share> peers_;
};

} // namespace qvm::web
