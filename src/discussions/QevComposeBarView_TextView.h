#pragma once
// The compose bar's text view. It keeps its content offset against changes
// it did not ask for, unless text is selected or the user drags or the view
// decelerates; the bar scrolls it through setContentOffsetDirectly.
#include "ui/TextView.h"

namespace tq {

class QevComposeBarView_TextView : public ui::TextView {
  public:
    using ui::TextView::TextView;
    void setContentOffsetDirectly(fnd::Point offset);

  protected:
    void offsetChanged() override;

  private:
    bool settingDirectly_ = false;
    bool restoring_ = false;
    fnd::Point acceptedOffset_;
};

}  // namespace tq
