/*
 * Both methods here hold mutex_, so a snapshot copy never sees a decode half done.
 */
#include "DeviceImage.h"

#include "DecodeRegisterMirror.h"

namespace qvm {

DATA_QVM DeviceImage::Snapshot() const {
    std::lock_guard lock(mutex_);
    return image_;
}

void DeviceImage::Decode(const RegisterMirror& mirror) {
    std::lock_guard lock(mutex_);
    DecodeRegisterMirror(mirror, image_);
}

} // namespace qvm
