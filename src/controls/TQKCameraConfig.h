#pragma once
// The camera options an application definition sets ("appDef"/"gadget",
// value "camera"): whether the camera may be used, whether the library may,
// the box photos are scaled into (pixels) and the JPEG quality.
//
// Without a dictionary the defaults hold: YES, YES, 897 x 1200, 0.75. With
// one, every field takes the dictionary's value as it is: an absent Boolean
// reads NO, an absent compression 0.0, and a "targetResolution" that is not
// exactly two numbers leaves 0 x 0.
#include <memory>
#include <optional>
#include <string>

#include "foundation/Geometry.h"
#include "foundation/Value.h"

namespace tq {

class TQKCameraConfig {
  public:
    static std::shared_ptr<TQKCameraConfig> cameraConfigFromDict(const std::optional<fnd::Dictionary>& dict);
    explicit TQKCameraConfig(const std::optional<fnd::Dictionary>& dict = std::nullopt);

    void defaults();
    void loadDict(const std::optional<fnd::Dictionary>& dict);
    // Width and height exchanged for the orientations left (2) and right (3).
    fnd::Size targetResolutionForImageOrientation(int orientation) const;
    // "Camera: YES, Library NO, Resolution: {897, 1200}, Compression: 0.750000".
    std::string description() const;

    bool supportCamera() const { return supportCamera_; }
    void setSupportCamera(bool v) { supportCamera_ = v; }
    bool supportImageLibrary() const { return supportImageLibrary_; }
    void setSupportImageLibrary(bool v) { supportImageLibrary_ = v; }
    fnd::Size targetResolution() const { return targetResolution_; }
    void setTargetResolution(fnd::Size size) { targetResolution_ = size; }
    float compression() const { return compression_; }
    void setCompression(float v) { compression_ = v; }

  private:
    bool supportCamera_ = true;
    bool supportImageLibrary_ = true;
    fnd::Size targetResolution_{897, 1200};
    float compression_ = 0.75f;
};

}  // namespace tq
