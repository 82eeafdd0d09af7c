#pragma once
// A number key of the key pad: its background darkens while pressed.
#include "foundation/Geometry.h"
#include "uikit/TQCButton.h"

namespace tq {

class TQCKeyPadButton : public TQCButton {
  public:
    static constexpr const char* kImageName = "TQC-qtyPicker-numberCell.png";

    TQCKeyPadButton();
    explicit TQCKeyPadButton(const fnd::Rect& frame);

  protected:
    void setup() override;
};

}  // namespace tq
