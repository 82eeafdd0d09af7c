#pragma once
// A button that shows the system camera symbol, for scan actions: a
// transparent toolbar holding the camera item between two flexible spaces,
// pinned over the button. The toolbar takes no touches, so taps reach the
// button's own actions. Main thread only.
#include <memory>

#include "ui/Button.h"
#include "ui/controllers/Toolbar.h"

namespace tq {

class TQKCameraButton : public ui::Button {
  public:
    static constexpr const char* kTintColor = "#007AFF";

    explicit TQKCameraButton(const fnd::Rect& frame = fnd::Rect());

    // Builds the symbol (also for a design-time preview).
    void setup();
    void prepareForInterfaceBuilder() { setup(); }
    void layoutSubviews() override;

    const std::shared_ptr<ui::Toolbar>& toolbar() const { return toolbar_; }

  private:
    std::shared_ptr<ui::Toolbar> toolbar_;
};

}  // namespace tq
