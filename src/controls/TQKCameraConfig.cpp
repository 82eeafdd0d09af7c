/*
 * Reads camera options from an optional dictionary and writes them out as one line of text. Each
 * load sets all four fields, so nothing from an earlier load or setter survives it.
 */
#include "controls/TQKCameraConfig.h"

#include "foundation/Format.h"

namespace tq {

namespace {

// A number as the system writes a size's parts: shortest exact form.
std::string cameraConfigNumber(double value) { return fnd::Value(value).stringValue(); }

}  // namespace

std::shared_ptr<TQKCameraConfig> TQKCameraConfig::cameraConfigFromDict(const std::optional<fnd::Dictionary>& dict) {
    return std::make_shared<TQKCameraConfig>(dict);
}

TQKCameraConfig::TQKCameraConfig(const std::optional<fnd::Dictionary>& dict) { loadDict(dict); }

void TQKCameraConfig::defaults() {
    supportCamera_ = true;
    supportImageLibrary_ = true;
    targetResolution_ = {897, 1200};
    compression_ = 0.75f;
}

void TQKCameraConfig::loadDict(const std::optional<fnd::Dictionary>& dict) {
    // Only a missing dictionary brings the defaults; an empty one goes on below and turns both the
    // camera and the library off.
    if (!dict) {
        defaults();
        return;
    }
    const fnd::Value values(*dict);
    supportCamera_ = values["supportCamera"].boolValue();
    supportImageLibrary_ = values["supportImageLibrary"].boolValue();
    targetResolution_ = {0, 0};
    // The size was reset to 0 x 0 first, so an array of one or three elements leaves that and not
    // the previous size.
    if (const fnd::Value& size = values["targetResolution"]; size.isArray() && size.array().size() == 2)
        targetResolution_ = {size[0].doubleValue(), size[1].doubleValue()};
    compression_ = values["compression"].floatValue();
}

fnd::Size TQKCameraConfig::targetResolutionForImageOrientation(int orientation) const {
    // With the default 897 x 1200, orientation 2 gives 1200 x 897 and orientation 0 gives 897 x
    // 1200.
    if (orientation == 2 || orientation == 3) return {targetResolution_.height, targetResolution_.width};
    return targetResolution_;
}

std::string TQKCameraConfig::description() const {
    const std::string compressionText = fnd::formatPrintf("%f", {fnd::Value(double(compression_))});
    return "Camera: " + std::string(supportCamera_ ? "YES" : "NO") + ", Library " +
           (supportImageLibrary_ ? "YES" : "NO") + ", Resolution: {" + cameraConfigNumber(targetResolution_.width) +
           ", " + cameraConfigNumber(targetResolution_.height) + "}, Compression: " +
           compressionText;
}

}  // namespace tq
