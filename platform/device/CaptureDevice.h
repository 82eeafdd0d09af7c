#pragma once
// The back camera with its torch and flash. On a machine without a camera
// (the default on Linux) there is none, and the error says why. Modes change
// only between lockForConfiguration and unlockForConfiguration.
#include <memory>
#include <mutex>

#include "foundation/Error.h"

namespace dev {

class CaptureDevice {
  public:
    enum class Mode { Off = 0, On = 1, Auto = 2 };
    static constexpr const char* kErrorDomain = "dev.Capture";
    static constexpr long long kErrorNoCamera = 1;
    static constexpr long long kErrorNotLocked = 2;

    // The video camera, or none with an error that has a localized description.
    static std::shared_ptr<CaptureDevice> defaultVideo(fnd::Error* error);
    static bool isCameraAvailable();

    bool hasTorch() const { return hasTorch_; }
    bool isTorchModeSupported(Mode mode) const { return hasTorch_ || mode == Mode::Off; }
    bool isFlashModeSupported(Mode mode) const { return hasTorch_ || mode == Mode::Off; }
    Mode torchMode() const;
    Mode flashMode() const;
    // False (and no change) when not locked or the mode is not supported.
    bool setTorchMode(Mode mode);
    bool setFlashMode(Mode mode);

    bool lockForConfiguration(fnd::Error* error);
    void unlockForConfiguration();

    explicit CaptureDevice(bool hasTorch) : hasTorch_(hasTorch) {}

  private:
    bool hasTorch_;
    mutable std::mutex mutex_;
    bool locked_ = false;
    Mode torch_ = Mode::Off;
    Mode flash_ = Mode::Off;
};

}  // namespace dev
