#pragma once
// The information popover of a login-flow screen: made on the first press
// of the screen's info button (with the host's disabled-options mask, read
// then) and kept for the screen's life. A press while the current popover is
// visible closes it. On a tablet the popover hangs from the info bar item; on
// a phone the screen presents it as a form sheet, unless the screen asks for
// the popover on every device. Main thread only.
#include <memory>

namespace ui {
class BarButtonItem;
class ViewController;
}  // namespace ui

namespace tq {

class TQCInfoViewController;

class TQKInfoPopoverPresenter {
  public:
    // The host's mask (128, leaving everything in, without a host).
    static unsigned hostDisabledOptions();

    enum class Presentation { ByDevice, AlwaysPopover };

    void toggle(ui::ViewController& screen, const std::shared_ptr<ui::BarButtonItem>& anchor,
                unsigned disabledPopoverItemOptions, Presentation presentation = Presentation::ByDevice);
    const std::shared_ptr<TQCInfoViewController>& infoViewController() const { return infoViewController_; }

  private:
    std::shared_ptr<TQCInfoViewController> infoViewController_;
};

}  // namespace tq
