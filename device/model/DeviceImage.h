#pragma once

#include "DATA_QVM.h"
#include "GroupReads.h"
#include "RegisterGroups.h"
#include "WriteStates.h"

#include <mutex>
#include <utility>

namespace qvm {

// The image, what it knows of its reads and where the writes stand, copied
// together.
struct ImageSnapshot {
    DATA_QVM image;
    GroupReads reads;
    WriteStates writes{};
};

// The one device image that the decode, the worker, the error relay and the
// web endpoints share, with the read state of the register groups it was
// decoded from and the state of the writes asked of the device. Every
// access holds one lock, so a reader never sees a text half replaced and
// each document is built from one consistent copy. The image holds only
// what the device reported: a write shows in it once a read brings it.
class DeviceImage {
public:
    DATA_QVM Snapshot() const;
    ImageSnapshot SnapshotWithReads() const;

    // Refreshes from the mirror the fields of the groups that `poll` read
    // in its latest poll, and takes their read times; the fields of the
    // other groups keep their values, now stale (or still unknown). The
    // answered writes that the poll read back are confirmed or failed.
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

    // Runs f(const DATA_QVM&, WriteStates&) under the lock: a write is
    // judged against the image as it is while its state changes.
    template <class F>
    auto UpdateWrites(F&& f) {
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)(std::as_const(image_), writes_);
    }

private:
    mutable std::mutex mutex_;
    DATA_QVM image_;
    GroupReads reads_;
    WriteStates writes_;
};

} // namespace qvm
