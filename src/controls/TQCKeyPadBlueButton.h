#pragma once
// The key pad's blue key (done): its background darkens while pressed.
#include "foundation/Geometry.h"
#include "uikit/TQCButton.h"

namespace tq {

class TQCKeyPadBlueButton : public TQCButton {
  public:
    static constexpr const char* kImageName = "TQC-qtyPicker-doneCell.png";

    TQCKeyPadBlueButton();
    explicit TQCKeyPadBlueButton(const fnd::Rect& frame);

  protected:
    void setup() override;
};

}  // namespace tq
