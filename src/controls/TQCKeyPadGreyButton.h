#pragma once
// The key pad's grey key (backspace): its background darkens while pressed.
#include "foundation/Geometry.h"
#include "uikit/TQCButton.h"

namespace tq {

class TQCKeyPadGreyButton : public TQCButton {
  public:
    static constexpr const char* kImageName = "TQC-qtyPicker-clearCell.png";

    TQCKeyPadGreyButton();
    explicit TQCKeyPadGreyButton(const fnd::Rect& frame);

  protected:
    void setup() override;
};

}  // namespace tq
