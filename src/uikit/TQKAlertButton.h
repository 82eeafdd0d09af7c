#pragma once
// A kit button in the alert colours (standard red, dark grey when disabled)
// whose title turns heavy when tapped, until the next layout pass puts the
// light font back.
#include "uikit/TQCButton.h"

namespace tq {

class TQKAlertButton : public TQCButton {
public:
    TQKAlertButton();
    explicit TQKAlertButton(const fnd::Rect& frame);

    void layoutSubviews() override;
    void buttonSelected();

protected:
    void setup() override;
};

}  // namespace tq
