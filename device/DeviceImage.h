#pragma once

#include "DATA_QVM.h"
#include "RegisterGroups.h"

#include <mutex>
#include <utility>

namespace qvm {

// The one device image that the decode, the worker, the error relay and the
// web endpoints share. Every access holds one lock, so a reader never sees a
// text half replaced and each document is built from one consistent copy.
class DeviceImage {
public:
    DATA_QVM Snapshot() const;

    // Refreshes every field but firmware and model from the mirror.
    void Decode(const RegisterMirror& mirror);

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
};

} // namespace qvm
