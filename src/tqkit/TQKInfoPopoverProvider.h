#pragma once
// Fills the navigation shell's information-popover seam with the login
// screens' popover and its data source (TQKit::install() installs it).
#include "navigation/TQKInfoPopoverSource.h"

namespace tq {

class TQKInfoPopoverProvider : public TQKInfoPopoverSource {
  public:
    std::shared_ptr<ui::ViewController> makeInfoViewController(unsigned disabledPopoverItemOptions) override;
};

}  // namespace tq
