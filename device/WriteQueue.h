#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace qvm {

// One register write that the web front asked for.
struct RegisterWrite {
    std::int32_t WriteRegister; // register number, used as is on the wire
    std::int32_t WriteValue;    // its low 16 bits are written
};

// The register writes waiting for the worker, oldest first. Every accepted
// write reaches the device: a newer write to a register already waiting
// replaces that value in its place, and a full queue refuses the write.
class WriteQueue {
public:
    static constexpr std::size_t kCapacity = 64;

    enum class Result { Queued, Replaced, Full };

    Result Push(RegisterWrite write);
    // The oldest waiting write, removed from the queue; nothing when none waits.
    std::optional<RegisterWrite> Take();
    bool WriteRequest() const; // a write is waiting
    std::size_t Size() const;

private:
    mutable std::mutex mutex_;
    std::deque<RegisterWrite> writes_;
};

} // namespace qvm
