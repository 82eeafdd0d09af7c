#pragma once
// The layer that shows a camera session's picture. Without a real camera
// there is no picture: the layer keeps its session, gravity and the video
// orientation of its connection (1 to 4, as the status bar numbers them) for
// the screen that shows it.
#include <memory>
#include <string>

#include "device/CaptureSession.h"
#include "ui/Layer.h"

namespace ui {

class CapturePreviewLayer : public Layer {
  public:
    static constexpr const char* kGravityResizeAspectFill = "AVLayerVideoGravityResizeAspectFill";

    explicit CapturePreviewLayer(std::shared_ptr<dev::CaptureSession> session) : session_(std::move(session)) {}

    const std::shared_ptr<dev::CaptureSession>& session() const { return session_; }
    const std::string& videoGravity() const { return gravity_; }
    void setVideoGravity(std::string gravity) { gravity_ = std::move(gravity); }
    // The connection's video orientation; values outside 1 to 4 give 1.
    int videoOrientation() const { return orientation_; }
    void setVideoOrientation(int orientation) { orientation_ = (orientation >= 1 && orientation <= 4) ? orientation : 1; }

  private:
    std::shared_ptr<dev::CaptureSession> session_;
    std::string gravity_ = kGravityResizeAspectFill;
    int orientation_ = 1;
};

}  // namespace ui
