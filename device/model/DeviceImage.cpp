/*
 * Every method holds the lock throughout, so the fields, the read times and the write states
 * change and are copied together.
 */
#include "DeviceImage.h"

#include "DecodeRegisterMirror.h"

namespace qvm {

DATA_QVM DeviceImage::Snapshot() const {
    std::lock_guard lock(mutex_);
    return image_;
}

ImageSnapshot DeviceImage::SnapshotWithReads() const {
    std::lock_guard lock(mutex_);
    return {image_, reads_, writes_};
}

void DeviceImage::Decode(const RegisterMirror& mirror, const GroupReads& poll) {
    std::lock_guard lock(mutex_);
    DecodeRegisterMirror(mirror, poll.Succeeded(), image_);
    // Runs before ReadBack, so the writes are judged against read times that already include this
    // poll.
    reads_.Take(poll);
    writes_.ReadBack(mirror, reads_);
}

void DeviceImage::ForgetReads() {
    std::lock_guard lock(mutex_);
    reads_.Forget();
    image_.temperature = kNoReading;
    image_.humidity = kNoReading;
}

} // namespace qvm
