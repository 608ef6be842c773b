#pragma once

#include "DATA_QVM.h"
#include "GroupReads.h"
#include "RegisterGroups.h"

#include <mutex>
#include <utility>

namespace qvm {

// The image and what it knows of its reads, copied together.
struct ImageSnapshot {
    DATA_QVM image;
    GroupReads reads;
};

// The one device image that the decode, the worker, the error relay and the
// web endpoints share, with the read state of the register groups it was
// decoded from. Every access holds one lock, so a reader never sees a text
// half replaced and each document is built from one consistent copy.
class DeviceImage {
public:
    DATA_QVM Snapshot() const;
    ImageSnapshot SnapshotWithReads() const;

    // Refreshes from the mirror the fields of the groups that `poll` read
    // in its latest poll, and takes their read times; the fields of the
    // other groups keep their values, now stale (or still unknown).
    void Decode(const RegisterMirror& mirror, const GroupReads& poll);
    // The port was (re)opened: nothing the image holds is known to be the
    // device's until the next decode, and it holds no reading.
    void ForgetReads();

    // Runs f(DATA_QVM&) under the lock, to change a field or a few together,
    // and returns what f returns (by value, so nothing escapes the lock).
    template <class F>
    auto Update(F&& f) {
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)(image_);
    }

private:
    mutable std::mutex mutex_;
    DATA_QVM image_;
    GroupReads reads_;
};

} // namespace qvm
