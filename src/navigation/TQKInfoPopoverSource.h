#pragma once
// Seam to the login and administration screens, which own the information
// popover and its data source. TQKit::install() fills it with their popover
// (tqkit/TQKInfoPopoverProvider.h); with none the shell has no info popover
// and its info button does nothing.
#include <memory>

namespace ui {
class ViewController;
}

namespace tq {

class TQKInfoPopoverSource {
  public:
    virtual ~TQKInfoPopoverSource() = default;
    // The popover with its data source and delegate, leaving out the entries
    // of the host's disabled-options mask.
    virtual std::shared_ptr<ui::ViewController> makeInfoViewController(unsigned disabledPopoverItemOptions) = 0;

    static std::shared_ptr<TQKInfoPopoverSource> shared();
    static void setShared(std::shared_ptr<TQKInfoPopoverSource> source);
};

}  // namespace tq
