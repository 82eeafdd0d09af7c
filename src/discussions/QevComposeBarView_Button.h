#pragma once
// A compose-bar button that shows its highlight only through its alpha:
// highlighted at once at 0.2, back to 1.0 over 0.2 s.
#include "ui/Button.h"

namespace tq {

class QevComposeBarView_Button : public ui::Button {
  public:
    QevComposeBarView_Button() : ui::Button(ui::ButtonType::Custom) {}
    void setHighlighted(bool highlighted) override;
};

}  // namespace tq
