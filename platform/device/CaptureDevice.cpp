/*
 * Hands out camera objects according to the shared camera state and keeps the torch and flash
 * modes of each one. Availability and the presence of a torch are read under the camera state's
 * mutex, while the modes and the configuration flag sit behind the device's own. A mode setter
 * succeeds only after lockForConfiguration.
 */
#include "device/CaptureDevice.h"

#include "device/detail/CameraState.h"

namespace dev {

using detail::camera;

bool CaptureDevice::isCameraAvailable() {
    auto& c = camera();
    std::lock_guard lock(c.mutex);
    return c.available;
}

std::shared_ptr<CaptureDevice> CaptureDevice::defaultVideo(fnd::Error* error) {
    auto& c = camera();
    std::lock_guard lock(c.mutex);
    if (!c.available) {
        if (error) *error = fnd::Error::withDescription(kErrorDomain, kErrorNoCamera, "This device has no camera.");
        return nullptr;
    }
    // Each call makes a separate device with its own modes and lock flag; whether it has a torch
    // is fixed here.
    return std::make_shared<CaptureDevice>(c.hasTorch);
}

CaptureDevice::Mode CaptureDevice::torchMode() const {
    std::lock_guard lock(mutex_);
    return torch_;
}

CaptureDevice::Mode CaptureDevice::flashMode() const {
    std::lock_guard lock(mutex_);
    return flash_;
}

bool CaptureDevice::setTorchMode(Mode mode) {
    std::lock_guard lock(mutex_);
    if (!locked_ || !isTorchModeSupported(mode)) return false;
    torch_ = mode;
    return true;
}

bool CaptureDevice::setFlashMode(Mode mode) {
    std::lock_guard lock(mutex_);
    if (!locked_ || !isFlashModeSupported(mode)) return false;
    flash_ = mode;
    return true;
}

bool CaptureDevice::lockForConfiguration(fnd::Error*) {
    std::lock_guard lock(mutex_);
    // Sets a flag and holds no mutex afterwards, so calls do not nest: one unlock ends the
    // configuration.
    locked_ = true;
    return true;
}

void CaptureDevice::unlockForConfiguration() {
    std::lock_guard lock(mutex_);
    locked_ = false;
}

}  // namespace dev
