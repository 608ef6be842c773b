#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace qvm {

// What became of the writes the queue accepted, since the program started.
struct WriteCounts {
    std::uint64_t accepted = 0; // a newer value for a register still waiting counts again
    std::uint64_t written = 0;  // the device confirmed them
    std::uint64_t failed = 0;   // not confirmed, or dropped after waiting too long
};

// One register write that the web front asked for.
struct RegisterWrite {
    std::int32_t WriteRegister; // register number, used as is on the wire
    std::int32_t WriteValue;    // its low 16 bits are written
    std::uint64_t ticket = 0;   // its WriteState's; 0 for a write no state follows
    std::uint8_t slave = 0;     // the device it is for, whose image keeps its state
};

// The register writes waiting for the worker, oldest first. A newer write to
// a device's register already waiting replaces that value in its place, and a full
// queue refuses the write. Each write keeps the time it was accepted, so that
// one waiting too long can be dropped instead of reaching the device after
// the page has been told it failed.
class WriteQueue {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::size_t kCapacity = 64;

    enum class Result { Queued, Replaced, Full };

    explicit WriteQueue(Clock clock = [] { return std::chrono::steady_clock::now(); });

    // A replaced write counts as accepted now: the page waits for the newer one.
    Result Push(RegisterWrite write);
    // The oldest waiting write, removed from the queue; nothing when none waits.
    std::optional<RegisterWrite> Take();
    // Removes and returns, oldest first, the writes accepted more than
    // lifetime ago.
    std::vector<RegisterWrite> TakeExpired(std::chrono::steady_clock::duration lifetime);
    // The worker has made a write it took: the device confirmed it, or not.
    void Finished(bool written);
    bool WriteRequest() const; // a write is waiting
    std::size_t Size() const;
    WriteCounts Counts() const;

private:
    struct Waiting {
        RegisterWrite write;
        std::chrono::steady_clock::time_point accepted;
    };

    const Clock clock_;
    mutable std::mutex mutex_;
    std::deque<Waiting> writes_;
    WriteCounts counts_;
};

} // namespace qvm
