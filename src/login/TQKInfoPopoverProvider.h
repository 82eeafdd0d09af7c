#pragma once
// Fills the navigation shell's information-popover seam with the popover and
// its data source.
#include "navigation/TQKInfoPopoverSource.h"

namespace tq {

class TQKInfoPopoverProvider : public TQKInfoPopoverSource {
  public:
    std::shared_ptr<ui::ViewController> makeInfoViewController(unsigned disabledPopoverItemOptions) override;
};

}  // namespace tq
